#pragma once

// The program's own resources and facts about the program file.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qintaro::toolkit {

// The data of a resource given by number and type name (e.g. 101, "CUSTOM") as bytes.
// Throws ToolkitError when the module has no such resource.
std::vector<std::uint8_t> LoadResourceData(HMODULE module, int number, const std::wstring& type);

// A bitmap or icon resource by number, or nullptr. The caller owns the handle.
HBITMAP LoadBitmapResource(HMODULE module, int number);
HICON LoadIconResource(HMODULE module, int number, int width, int height);

struct Version {
    int major = 0;
    int minor = 0;
    int revision = 0;  // the fourth number of the file version
};

// A file path's folder (no trailing "\" except at a drive's root, "C:\"; "" without one) and its
// file name without the last extension.
std::wstring FolderOf(const std::wstring& file);
std::wstring BaseNameOf(const std::wstring& file);

// The program's full file name, its folder and its file name without extension, and the
// version numbers of its version resource. `module` nullptr: the exe.
std::wstring ModuleFileName(HMODULE module = nullptr);
std::wstring AppPath(HMODULE module = nullptr);
std::wstring AppExeName(HMODULE module = nullptr);
// Throws ToolkitError when the file carries no version resource.
Version FileVersion(const std::wstring& path);

}  // namespace qintaro::toolkit
