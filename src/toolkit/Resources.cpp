/*
 * Reads resources and version data out of a module, and splits file paths into folder and base
 * name; the path helpers work on strings only and touch no file.
 */
#include "toolkit/Resources.h"

#include "toolkit/Error.h"

namespace qintaro::toolkit {

std::vector<std::uint8_t> LoadResourceData(HMODULE module, int number, const std::wstring& type)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), type.c_str());
    if (!found)
        throw ToolkitError("resource not found");
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (!data)
        throw ToolkitError("resource could not be read");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copied into the vector, so the result does not depend on the resource memory afterwards.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

HBITMAP LoadBitmapResource(HMODULE module, int number)
{
    // Width and height 0 load the bitmap at its own size; LR_CREATEDIBSECTION gives a DIB section
    // rather than a device-dependent bitmap.
    return static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(number), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

HICON LoadIconResource(HMODULE module, int number, int width, int height)
{
    return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(number), IMAGE_ICON, width, height, 0));
}

std::wstring ModuleFileName(HMODULE module)
{
    // Grows the buffer until the whole name fits, so a long path comes back whole.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, name.data(), DWORD(name.size()));
        if (n == 0)
            return {};
        // A name that fills the whole buffer may have been cut off, so only a shorter result is
        // taken; otherwise 260 characters become 520 and the call is made again.
        if (n < name.size()) {
            name.resize(n);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& file)
{
    const std::size_t slash = file.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {};
    std::wstring folder = file.substr(0, slash);
    // Example: "C:\Tools\app.exe" gives "C:\Tools", while "C:\app.exe" gives "C:", which becomes
    // "C:\".
    if (folder.size() == 2 && folder[1] == L':')
        folder += L'\\';  // a drive's root keeps its backslash
    return folder;
}

std::wstring BaseNameOf(const std::wstring& file)
{
    const std::size_t slash = file.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
    // The extension is looked for only after the folder is cut off, so "D:\a.b\setup.tar.gz" gives
    // "setup.tar".
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    return name;
}

std::wstring AppPath(HMODULE module)
{
    return FolderOf(ModuleFileName(module));
}

std::wstring AppExeName(HMODULE module)
{
    return BaseNameOf(ModuleFileName(module));
}

Version FileVersion(const std::wstring& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        throw ToolkitError("the file carries no version information");
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info ||
        len < sizeof *info)
        throw ToolkitError("the file's version information could not be read");
    return Version{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionLS)};
}

}  // namespace qintaro::toolkit
