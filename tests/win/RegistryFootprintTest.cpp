// A start of the program changes only the registry keys it owns: the ".flv" class and its
// "image" class under the classes root, and the user's Explorer settings for ".flv".

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

// Every key under a root, by path, with its values written out (name, type and bytes).
using Snapshot = std::map<std::wstring, std::wstring>;

void Walk(HKEY key, const std::wstring& path, Snapshot& out, int depth = 0)
{
    std::wstring values;
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = DWORD(name.size()), type = 0, size = DWORD(data.size());
        const LONG rc = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        values += std::wstring(name.data(), nameLength) + L"=" + std::to_wstring(type) + L":";
        for (DWORD b = 0; b < size; ++b)
            values += wchar_t(L'a' + (data[b] >> 4)), values += wchar_t(L'a' + (data[b] & 15));
        values += L";";
    }
    out[path] = values;
    if (depth > 32)
        return;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = DWORD(name.size());
        const LONG rc = RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        const std::wstring child(name.data(), nameLength);
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            Walk(sub, path + L"\\" + child, out, depth + 1);
            RegCloseKey(sub);
        }
    }
}

Snapshot Take()
{
    Snapshot snapshot;
    Walk(HKEY_CLASSES_ROOT, L"HKCR", snapshot);
    Walk(HKEY_CURRENT_USER, L"HKCU", snapshot);
    return snapshot;
}

bool Under(const std::wstring& path, const std::wstring& key)
{
    return path == key || path.rfind(key + L"\\", 0) == 0;
}

const wchar_t kFileExts[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.flv";

}  // namespace

TEST(RegistryFootprint, AStartChangesOnlyTheKeysTheProgramOwns)
{
    // Without the program's entries beforehand, so its own writes must show up in the comparison.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".flv");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"image");
    RegDeleteTreeW(HKEY_CURRENT_USER, kFileExts);

    const Snapshot before = Take();
    {
        Launch run = Start(L"");
        ASSERT_NE(run.window, nullptr);
        EXPECT_EQ(Close(run), 0u);
    }
    const Snapshot after = Take();

    const std::vector<std::wstring> owned = {
        L"HKCR\\.flv",
        L"HKCR\\image",
        std::wstring(L"HKCU\\") + kFileExts,
        // The classes root shows the user's own classes too, and may keep new classes there.
        L"HKCU\\Software\\Classes\\.flv",
        L"HKCU\\Software\\Classes\\image",
        // Not the program's: Wine records the running session's system colours and metrics here
        // whenever a program with visual styles starts.
        L"HKCU\\Software\\Wine\\Temporary System Parameters",
    };
    auto owns = [&](const std::wstring& path) {
        for (const std::wstring& key : owned)
            if (Under(path, key))
                return true;
        return false;
    };

    std::vector<std::wstring> foreign;
    std::size_t ownChanges = 0;
    auto note = [&](const std::wstring& path) { owns(path) ? ++ownChanges : (foreign.push_back(path), 0u); };
    for (const auto& [path, values] : after) {
        auto old = before.find(path);
        if (old == before.end() || old->second != values)
            note(path);
    }
    for (const auto& [path, values] : before)
        if (!after.count(path))
            note(path);

    EXPECT_GE(ownChanges, 5u) << "the program's own entries did not show up as written";
    std::wstring list;
    for (const std::wstring& path : foreign)
        list += path + L"\n";
    EXPECT_TRUE(foreign.empty()) << "keys changed that the program does not own:\n"
                                 << std::string(list.begin(), list.end());
}
