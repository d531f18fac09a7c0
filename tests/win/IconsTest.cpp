/*
 * Tests the window icon helper, and the icon and manifest resources of the built program. The
 * first test builds a chain of three hidden STATIC windows, each owned by the one before. It then
 * checks which big and small icons SetWindowIcons places on the window and, when asked, on its
 * top-most owner. The second test loads the executable as a data file, lists its icon groups, and
 * parses each group directory byte by byte against the expected image ids, sizes and colour depth.
 * It then searches the manifest text.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "window/WindowIcons.h"

using namespace qintaro::window;

namespace {

// Lets unique_ptr destroy the test windows in reverse order of declaration, so each owned window
// goes before its owner.
struct WindowDeleter {
    void operator()(HWND hwnd) const { DestroyWindow(hwnd); }
};
using UniqueWindow = std::unique_ptr<HWND__, WindowDeleter>;

struct ModuleDeleter {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

// Makes a hidden window (no WS_VISIBLE) owned by owner; a null owner gives an unowned top-level
// window.
UniqueWindow MakeWindow(HWND owner)
{
    return UniqueWindow(CreateWindowExW(0, L"STATIC", L"icons", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                        owner, nullptr, GetModuleHandleW(nullptr), nullptr));
}

// WM_GETICON returns the icon in the ICON_BIG or ICON_SMALL slot, or null when none is set.
HICON IconOf(HWND window, WPARAM which)
{
    return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
}

// Measures an icon by its colour bitmap; a null or unreadable icon gives 0 by 0. GetIconInfo hands
// out both bitmaps to the caller, so both are deleted here.
SIZE IconSize(HICON icon)
{
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {0, 0};
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return {bm.bmWidth, bm.bmHeight};
}

// Callback for EnumResourceNamesW, where list carries the address of the vector to fill. A numeric
// name is written as # plus its decimal id, so group 1 becomes "#1". Returning TRUE keeps the
// enumeration going.
BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    auto* out = reinterpret_cast<std::vector<std::wstring>*>(list);
    out->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                        : std::wstring(name));
    return TRUE;
}

// The icon groups of a module in the order of its resource directory.
std::vector<std::wstring> IconGroups(HMODULE module)
{
    std::vector<std::wstring> names;
    EnumResourceNamesW(module, RT_GROUP_ICON, &AddName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// Returns a resource's raw bytes, or an empty string when it is not found.
std::string Resource(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(data, SizeofResource(module, found));
}

#pragma pack(push, 2)
// One entry of an icon group directory, after the directory's 6-byte header. Packing to 2 bytes
// gives the stored 14-byte layout, where natural alignment would pad the entry to 16.
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

}  // namespace

TEST(WindowIcons, SetsBigThenSmallIconFromTheGroupOnTheWindowAndItsTopMostOwner)
{
    UniqueWindow top = MakeWindow(nullptr);
    UniqueWindow middle = MakeWindow(top.get());
    UniqueWindow window = MakeWindow(middle.get());
    const HICON other = LoadIconW(nullptr, MAKEINTRESOURCEW(32514));  // IDI_QUESTION
    SendMessageW(top.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(other));
    SendMessageW(top.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(other));

    // With false, only window gets the group's icons, and top keeps the icons set just above.
    SetWindowIcons(window.get(), L"ABC", false);
    const HICON big = IconOf(window.get(), ICON_BIG);
    const HICON small = IconOf(window.get(), ICON_SMALL);
    EXPECT_EQ(IconSize(big).cx, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(IconSize(big).cy, GetSystemMetrics(SM_CYICON));
    EXPECT_EQ(IconSize(small).cx, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(IconSize(small).cy, GetSystemMetrics(SM_CYSMICON));
    // Shared icons of the "ABC" group: the same handles come back for the same size.
    EXPECT_EQ(big, LoadImageW(GetModuleHandleW(nullptr), L"ABC", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                              GetSystemMetrics(SM_CYICON), LR_SHARED));
    EXPECT_EQ(IconOf(top.get(), ICON_BIG), other) << "the owner keeps its icons";

    // With true, the same icons also go on top, the end of the owner chain, while middle is passed
    // over.
    SetWindowIcons(window.get(), L"ABC", true);
    EXPECT_EQ(IconOf(top.get(), ICON_BIG), big);
    EXPECT_EQ(IconOf(top.get(), ICON_SMALL), small);
    EXPECT_EQ(IconOf(middle.get(), ICON_BIG), nullptr) << "only the top-most owner";
    EXPECT_EQ(IconOf(window.get(), ICON_BIG), big);

    // A window without an owner is its own top-most owner.
    UniqueWindow alone = MakeWindow(nullptr);
    SetWindowIcons(alone.get(), L"ABC", true);
    EXPECT_EQ(IconOf(alone.get(), ICON_BIG), big);
    EXPECT_EQ(IconOf(alone.get(), ICON_SMALL), small);

    // A name that is no icon group takes both icons away, here and on the owner.
    SetWindowIcons(window.get(), L"NOSUCHGROUP", true);
    EXPECT_EQ(IconOf(window.get(), ICON_BIG), nullptr);
    EXPECT_EQ(IconOf(window.get(), ICON_SMALL), nullptr);
    EXPECT_EQ(IconOf(top.get(), ICON_BIG), nullptr);
}

TEST(ProgramResources, AbcIsTheFirstIconGroupAndTheManifestFitsTheBuild)
{
    // Loaded only as data and image resources, so none of the program's code runs; the deleter
    // frees it when the test ends.
    std::unique_ptr<HINSTANCE__, ModuleDeleter> exe(LoadLibraryExW(
        TestPaths::Get().exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_NE(exe, nullptr);
    // "ABC" first, so Explorer shows it; group 1 next (other numbered groups may follow).
    const std::vector<std::wstring> names = IconGroups(exe.get());
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], L"ABC");
    EXPECT_EQ(names[1], L"#1");

    struct Expected {
        LPCWSTR group;
        std::vector<std::pair<int, int>> images;  // id, size
        int bits;
    };
    // For each group: the image ids in directory order with their widths in pixels, and the bit
    // count that every image of the group shares.
    const Expected groups[] = {
        {L"ABC", {{50, 16}, {51, 32}, {52, 48}, {53, 64}, {54, 128}}, 32},
        {MAKEINTRESOURCEW(1), {{30001, 16}, {30002, 32}}, 4},
    };
    for (const Expected& g : groups) {
        const std::string dir = Resource(exe.get(), g.group, RT_GROUP_ICON);
        // A group directory is a 6-byte header plus one 14-byte GroupEntry per image, so ABC's
        // five images give 6 + 5 * 14 = 76 bytes.
        ASSERT_EQ(dir.size(), 6 + g.images.size() * sizeof(GroupEntry));
        for (std::size_t i = 0; i < g.images.size(); ++i) {
            GroupEntry e;
            memcpy(&e, dir.data() + 6 + i * sizeof e, sizeof e);
            const auto [id, size] = g.images[i];
            EXPECT_EQ(e.id, id);
            EXPECT_EQ(e.width, size);
            EXPECT_EQ(e.bitCount, g.bits);
            // Stored as a bitmap (a BITMAPINFOHEADER first), not as PNG.
            const std::string image = Resource(exe.get(), MAKEINTRESOURCEW(id), RT_ICON);
            ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << id;
            BITMAPINFOHEADER header;
            memcpy(&header, image.data(), sizeof header);
            EXPECT_EQ(header.biSize, sizeof header) << id;
            EXPECT_EQ(header.biWidth, size) << id;
            // An icon's bitmap header counts the colour and mask images together, so its height is
            // twice the width: 32 gives 64.
            EXPECT_EQ(header.biHeight, 2 * size) << id;
            EXPECT_EQ(header.biBitCount, g.bits) << id;
            EXPECT_EQ(image.size(), e.bytes) << id;
        }
    }

    // Each resource must exist in the language-neutral slot, not only under some specific
    // language.
    const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    EXPECT_NE(FindResourceExW(exe.get(), RT_GROUP_ICON, L"ABC", neutral), nullptr);
    EXPECT_NE(FindResourceExW(exe.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1), neutral), nullptr);
    EXPECT_NE(FindResourceExW(exe.get(), RT_MANIFEST, MAKEINTRESOURCEW(1), neutral), nullptr);

    const std::string manifest = Resource(exe.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(manifest.empty());
    // The expected architecture follows this test build's pointer size: amd64 for 8-byte pointers,
    // x86 otherwise.
    const std::string arch = sizeof(void*) == 8 ? "processorArchitecture=\"amd64\"" : "processorArchitecture=\"x86\"";
    EXPECT_NE(manifest.find("<description>Windows Shell</description>"), std::string::npos);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" " + arch +
                            " publicKeyToken=\"6595b64144ccf1df\" language=\"*\""), std::string::npos);
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestPaths::Get().Parse(argc, argv);
    return RUN_ALL_TESTS();
}
