#pragma once

// The ".flv" association: at every start the program makes itself the program that opens the
// extension, for Explorer's icon and double-click, and for the user's open-with list.

#include <windows.h>

#include <string>

namespace qintaro::shell {

// The registry operations the association needs; each reports its Win32 status. Paths are
// relative to a root key; an empty value name is the key's default value.
class Registry {
public:
    // Creates missing keys on the way and writes a REG_SZ value.
    virtual LSTATUS WriteString(HKEY root, const std::wstring& key, const std::wstring& valueName,
                                const std::wstring& data) = 0;
    virtual LSTATUS DeleteValue(HKEY root, const std::wstring& key, const std::wstring& valueName) = 0;
    // Deletes the key with its values and subkeys.
    virtual LSTATUS DeleteKey(HKEY root, const std::wstring& key) = 0;

protected:
    ~Registry() = default;
};

// The registry of the running system.
Registry& SystemRegistry();

// Writes the association in eight steps, in order; a step the registry refuses is skipped and
// the next one runs. Nothing is reported, nothing is thrown.
//   1 HKCR\<ext>                         (default)    <progId>
//   2 HKCR\<progId>                      (default)    "MY file"
//   3 HKCR\<progId>\DefaultIcon          (default)    <exePath>
//   4 HKCR\<progId>\shell\open\command   (default)    "<exePath>" %L
//   5 HKCU\...\Explorer\FileExts\<ext>   delete value Application
//   6 the same key                       Application  <exePath>
//   7 ...\FileExts\<ext>\OpenWithList    delete key
//   8 that key, created again            a            <exePath>
void RegisterFileType(const std::wstring& ext, const std::wstring& progId,
                      const std::wstring& exePath, Registry& registry = SystemRegistry());

// The program path the association names: the program's folder, "\", its file name without
// extension, then ".exe". The folder is written as the module path gives it, without its last
// backslash, except that a drive's root keeps its backslash (so a program in a root folder
// gets two backslashes in a row, which Windows reads as one).
std::wstring ProgramPathFrom(const std::wstring& modulePath);
// The same for the running program file.
std::wstring ProgramPath();

}  // namespace qintaro::shell
