#include "shell/FileType.h"

#include "toolkit/Resources.h"
#include "toolkit/UniqueHandle.h"

namespace qintaro::shell {

namespace {

constexpr const wchar_t* kFileExts =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

using UniqueKey = toolkit::UniqueHandle<HKEY, &RegCloseKey>;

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
    return toolkit::FolderOf(modulePath) + L"\\" + toolkit::BaseNameOf(modulePath) + L".exe";
}

std::wstring ProgramPath()
{
    return ProgramPathFrom(toolkit::ModuleFileName());
}

}  // namespace qintaro::shell
