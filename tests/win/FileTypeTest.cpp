/*
 * Checks RegisterFileType against the live registry, using a test-only extension and class. Each
 * test on that extension first writes another program's association, registers over it, and
 * compares the keys read back with the expected entries. RefusingRegistry passes calls to the
 * system registry but denies one numbered operation, so a test can see that registration goes on
 * past a refused step. ProgramPathFrom is checked on module paths, and a last test starts the
 * built program and reads the .flv entries it leaves. The tests share registry state, so the
 * extension tests rebuild the foreign entries before each registration and remove their keys at
 * the end.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "TestPaths.h"
#include "shell/FileType.h"

using namespace qintaro::shell;

namespace {

// A test's own extension and class, so the program's ".flv" entries stay as start-up left them.
const std::wstring kExt = L".qintarotest";
const std::wstring kProgId = L"qintaro.testclass";
const std::wstring kExePath = L"C:\\Program Files\\Qintaro Player\\qintaro.exe";
// Per-user Explorer data for the test extension, which holds the Application value and the
// OpenWithList subkey that the tests check.
const std::wstring kFileExts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + kExt;

// Returns nothing when the value is absent or the read fails, which includes data longer than the
// 2048-character buffer. A value of any other type returns a marker text, so a comparison with an
// expected string fails and shows why.
std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t data[2048];
    // The size is in bytes, not characters: 2048 wide characters make 4096 bytes.
    DWORD bytes = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &type, data, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ)
        return L"<not REG_SZ>";
    return std::wstring(data);
}

// Every value of a key, by name; nothing when the key does not exist.
std::optional<std::map<std::wstring, std::wstring>> ReadKey(HKEY root, const std::wstring& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    std::map<std::wstring, std::wstring> values;
    // Values are enumerated by index until RegEnumValueW fails, normally after the last one. A
    // value whose name or data does not fit also ends the loop. nameLength and bytes are declared
    // inside the loop because each call overwrites them.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[2048];
        DWORD bytes = sizeof data;
        if (RegEnumValueW(opened, i, name, &nameLength, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS)
            break;
        // The data is taken as wide text whatever its registry type.
        values[name] = data;
    }
    RegCloseKey(opened);
    return values;
}

// Stores the data as REG_SZ with its terminating null counted: L"ba" is 3 characters, or 6 bytes.
// RegSetKeyValueW creates any missing keys along the path. If the assertion fails, only this
// helper returns, not the calling test.
void Write(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& data)
{
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name, REG_SZ, data.c_str(),
                              DWORD((data.size() + 1) * sizeof(wchar_t))), ERROR_SUCCESS);
}

// Return codes are ignored, so this also runs when some of the keys were never created.
void RemoveAll()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kExt.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kExt.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kProgId.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kFileExts.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kFileExts.c_str());
}

// Another program's association, as a user's registry may hold it.
void WriteOtherProgramsEntries()
{
    // Starting from removed keys means only the values written below exist. A value left over from
    // an earlier registration cannot then pass for a foreign one.
    RemoveAll();
    Write(HKEY_CLASSES_ROOT, kExt, nullptr, L"otherclass");
    Write(HKEY_CLASSES_ROOT, kProgId, nullptr, L"Other file");
    Write(HKEY_CLASSES_ROOT, kProgId + L"\\DefaultIcon", nullptr, L"C:\\other.exe,3");
    Write(HKEY_CLASSES_ROOT, kProgId + L"\\shell\\open\\command", nullptr, L"C:\\other.exe \"%1\"");
    Write(HKEY_CURRENT_USER, kFileExts, L"Application", L"other.exe");
    Write(HKEY_CURRENT_USER, kFileExts + L"\\OpenWithList", L"a", L"other.exe");
    Write(HKEY_CURRENT_USER, kFileExts + L"\\OpenWithList", L"b", L"third.exe");
    // kRegistered expects both this MRUList and entry b to be gone after registration.
    Write(HKEY_CURRENT_USER, kFileExts + L"\\OpenWithList", L"MRUList", L"ba");
}

// What a test looks at after registration.
struct Entries {
    std::optional<std::wstring> extClass, description, icon, command, application;
    std::optional<std::map<std::wstring, std::wstring>> openWith;

    // Reads each entry afresh. An absent value or key reads as nullopt, which is how the
    // expectations mark an entry as deleted.
    static Entries Read()
    {
        return {ReadString(HKEY_CLASSES_ROOT, kExt, nullptr),
                ReadString(HKEY_CLASSES_ROOT, kProgId, nullptr),
                ReadString(HKEY_CLASSES_ROOT, kProgId + L"\\DefaultIcon", nullptr),
                ReadString(HKEY_CLASSES_ROOT, kProgId + L"\\shell\\open\\command", nullptr),
                ReadString(HKEY_CURRENT_USER, kFileExts, L"Application"),
                ReadKey(HKEY_CURRENT_USER, kFileExts + L"\\OpenWithList")};
    }
};

// The result of a registration in which every step succeeded. The extension points to kProgId, the
// icon is the bare program path, the command quotes that path and passes %L, and OpenWithList
// holds only entry a.
const Entries kRegistered{
    kProgId, L"MY file", kExePath, L"\"" + kExePath + L"\" %L", kExePath,
    std::map<std::wstring, std::wstring>{{L"a", kExePath}}};

// where labels each failure with the run or the refused step that produced it.
void ExpectEntries(const Entries& actual, const Entries& expected, const std::string& where)
{
    EXPECT_EQ(actual.extClass, expected.extClass) << where;
    EXPECT_EQ(actual.description, expected.description) << where;
    EXPECT_EQ(actual.icon, expected.icon) << where;
    EXPECT_EQ(actual.command, expected.command) << where;
    EXPECT_EQ(actual.application, expected.application) << where;
    EXPECT_EQ(actual.openWith, expected.openWith) << where;
}

// The system's registry, refusing the n-th operation (counted from 1) as a locked key would.
class RefusingRegistry final : public Registry {
public:
    // refused counts from 1. A value of 0, or one above the number of calls made, refuses nothing.
    explicit RefusingRegistry(int refused) : refused_(refused) {}
    LSTATUS WriteString(HKEY root, const std::wstring& key, const std::wstring& name,
                        const std::wstring& data) override
    {
        return Refuse() ? ERROR_ACCESS_DENIED : SystemRegistry().WriteString(root, key, name, data);
    }
    LSTATUS DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) override
    {
        return Refuse() ? ERROR_ACCESS_DENIED : SystemRegistry().DeleteValue(root, key, name);
    }
    LSTATUS DeleteKey(HKEY root, const std::wstring& key) override
    {
        return Refuse() ? ERROR_ACCESS_DENIED : SystemRegistry().DeleteKey(root, key);
    }
    // Counts every operation, refused or not, across all three kinds, so a test can check how many
    // steps registration attempted.
    int calls = 0;

private:
    // Incrementing before comparing makes the first call number 1. Only the call whose number
    // equals refused_ is denied; the calls after it pass through.
    bool Refuse() { return ++calls == refused_; }
    int refused_;
};

}  // namespace

TEST(FileType, OverwritesAnotherProgramsAssociation)
{
    WriteOtherProgramsEntries();
    RegisterFileType(kExt, kProgId, kExePath);
    ExpectEntries(Entries::Read(), kRegistered, "after one run");
    // A second run over an already registered state must give the same entries.
    RegisterFileType(kExt, kProgId, kExePath);
    ExpectEntries(Entries::Read(), kRegistered, "after a second run");
    RemoveAll();
}

TEST(FileType, ARefusedStepIsSkippedAndTheOthersRun)
{
    using Map = std::map<std::wstring, std::wstring>;
    struct Case {
        int refused;
        Entries expected;
    };
    // Each stepN is kRegistered with the one entry that refusing operation N leaves behind.
    // Together with the step comments, the cases fix the order of operations. Operations 1 to 4
    // write the extension's class, the description, the icon and the command. Operation 5 deletes
    // Application and 6 writes it. Operation 7 deletes OpenWithList and 8 writes entry a.
    Entries step1 = kRegistered, step2 = kRegistered, step3 = kRegistered, step4 = kRegistered,
            step6 = kRegistered, step7 = kRegistered, step8 = kRegistered;
    step1.extClass = L"otherclass";
    step2.description = L"Other file";
    step3.icon = L"C:\\other.exe,3";
    step4.command = L"C:\\other.exe \"%1\"";
    step6.application.reset();  // deleted, then not written again
    step7.openWith = Map{{L"a", kExePath}, {L"b", L"third.exe"}, {L"MRUList", L"ba"}};
    step8.openWith.reset();  // deleted, and not created again
    // Refusing operation 5 changes nothing visible, because the foreign Application value it
    // leaves is overwritten by operation 6.
    const Case cases[] = {{1, step1}, {2, step2}, {3, step3}, {4, step4},
                          {5, kRegistered}, {6, step6}, {7, step7}, {8, step8}};
    for (const Case& c : cases) {
        // Each case starts again from the foreign entries, since the previous case changed them.
        WriteOtherProgramsEntries();
        RefusingRegistry registry(c.refused);
        RegisterFileType(kExt, kProgId, kExePath, registry);
        // All 8 operations run whichever one is refused, so a refusal does not stop registration.
        EXPECT_EQ(registry.calls, 8);
        ExpectEntries(Entries::Read(), c.expected, "step " + std::to_string(c.refused) + " refused");
    }
    RemoveAll();
}

TEST(FileType, ProgramPathIsFolderNameAndExe)
{
    struct Case {
        const wchar_t* module;
        const wchar_t* program;
    };
    // The extension comes back as lower-case .exe while the rest of the path keeps its case, and
    // dots elsewhere in the folder or file name stay as they are. For a module at a drive root,
    // the expected result has a second separator after the drive's backslash.
    const Case cases[] = {
        {L"C:\\Program Files\\Qintaro\\qintaro.exe", L"C:\\Program Files\\Qintaro\\qintaro.exe"},
        {L"D:\\Tools\\Qintaro.EXE", L"D:\\Tools\\Qintaro.exe"},
        {L"D:\\My.Apps\\player.v2.exe", L"D:\\My.Apps\\player.v2.exe"},
        {L"C:\\qintaro.exe", L"C:\\\\qintaro.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramPathFrom(c.module), c.program) << c.module;
}

TEST(FileType, StartUpRegistersTheProgramForFlv)
{
    const std::wstring exts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.flv";
    // Another program's association first.
    Write(HKEY_CLASSES_ROOT, L".flv", nullptr, L"otherclass");
    // A foreign command under the class that start-up uses, so the checks below show that start-up
    // overwrites it.
    Write(HKEY_CLASSES_ROOT, L"image\\shell\\open\\command", nullptr, L"C:\\other.exe \"%1\"");
    Write(HKEY_CURRENT_USER, exts, L"Application", L"other.exe");
    Write(HKEY_CURRENT_USER, exts + L"\\OpenWithList", L"b", L"third.exe");
    Write(HKEY_CURRENT_USER, exts + L"\\OpenWithList", L"MRUList", L"b");

    const std::wstring exe = TestPaths::Get().exe;
    // The path is quoted so that spaces in it do not split the command line. CreateProcessW may
    // modify this buffer, which is why a writable string is passed through data().
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    HWND window = nullptr;
    // Polls every 50 ms, at most 200 times (10 s), for a visible main window owned by the started
    // process. Matching the process id keeps another running instance from counting.
    for (int i = 0; i < 200 && !window; ++i) {
        Sleep(50);
        HWND candidate = FindWindowW(L"QintaroMainWindow", L"Qintaro");
        DWORD pid = 0;
        GetWindowThreadProcessId(candidate, &pid);
        if (candidate && pid == pi.dwProcessId && IsWindowVisible(candidate))
            window = candidate;
    }
    EXPECT_NE(window, nullptr) << "the program showed no window within 10 s";
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    TerminateProcess(pi.hProcess, 1);  // no effect once it has ended
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // Start-up registers .flv under the class image, with the same layout of entries as
    // kRegistered but with the real program path.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L".flv", nullptr), L"image");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"image", nullptr), L"MY file");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"image\\DefaultIcon", nullptr), exe);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"image\\shell\\open\\command", nullptr), L"\"" + exe + L"\" %L");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, exts, L"Application"), exe);
    EXPECT_EQ(ReadKey(HKEY_CURRENT_USER, exts + L"\\OpenWithList"), (std::map<std::wstring, std::wstring>{{L"a", exe}}));
}
