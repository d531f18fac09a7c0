#include "shell/FileType.h"

#include <memory>
#include <type_traits>
#include <vector>

namespace qintaro::shell {

namespace {

constexpr const wchar_t* kFileExts =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

class Win32Registry final : public Registry {
public:
    LSTATUS WriteString(HKEY root, const std::wstring& key, const std::wstring& valueName,
                        const std::wstring& data) override
    {
        HKEY raw = nullptr;
        LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &raw, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        const UniqueKey opened(raw);
        const DWORD bytes = DWORD((data.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(opened.get(), valueName.empty() ? nullptr : valueName.c_str(), 0,
                              REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    }

    LSTATUS DeleteValue(HKEY root, const std::wstring& key, const std::wstring& valueName) override
    {
        HKEY raw = nullptr;
        LSTATUS status = RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, &raw);
        if (status != ERROR_SUCCESS)
            return status;
        const UniqueKey opened(raw);
        return RegDeleteValueW(opened.get(), valueName.c_str());
    }

    LSTATUS DeleteKey(HKEY root, const std::wstring& key) override
    {
        // The key itself goes too, with every value and subkey under it.
        return RegDeleteTreeW(root, key.c_str());
    }
};

}  // namespace

Registry& SystemRegistry()
{
    static Win32Registry registry;
    return registry;
}

void RegisterFileType(const std::wstring& ext, const std::wstring& progId,
                      const std::wstring& exePath, Registry& registry)
{
    // The results are not looked at: a refused step is skipped and the next one runs, so the
    // current user's entries are made even where the classes root is read-only.
    const std::wstring fileExts = std::wstring(kFileExts) + ext;
    registry.WriteString(HKEY_CLASSES_ROOT, ext, L"", progId);
    registry.WriteString(HKEY_CLASSES_ROOT, progId, L"", L"MY file");
    registry.WriteString(HKEY_CLASSES_ROOT, progId + L"\\DefaultIcon", L"", exePath);
    // The program path is quoted, so a folder with blanks cannot start another program; "%L"
    // stays bare, so the opened file's path reaches the command line as the shell writes it.
    registry.WriteString(HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command", L"",
                         L"\"" + exePath + L"\" %L");
    registry.DeleteValue(HKEY_CURRENT_USER, fileExts, L"Application");
    registry.WriteString(HKEY_CURRENT_USER, fileExts, L"Application", exePath);
    registry.DeleteKey(HKEY_CURRENT_USER, fileExts + L"\\OpenWithList");
    registry.WriteString(HKEY_CURRENT_USER, fileExts + L"\\OpenWithList", L"a", exePath);
}

std::wstring ProgramPathFrom(const std::wstring& modulePath)
{
    const std::size_t slash = modulePath.find_last_of(L'\\');
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : modulePath.substr(0, slash);
    std::wstring name = slash == std::wstring::npos ? modulePath : modulePath.substr(slash + 1);
    if (folder.size() == 2 && folder[1] == L':')
        folder += L'\\';
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    return folder + L"\\" + name + L".exe";
}

std::wstring ProgramPath()
{
    // Long enough for any path Windows can start a program from.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length < buffer.size())
            return ProgramPathFrom(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace qintaro::shell
