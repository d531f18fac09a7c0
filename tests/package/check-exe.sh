#!/usr/bin/env bash
# Checks a built Windows program: the PE format of its target, and no DLL imports but Windows'
# own (FFmpeg, libstdc++, winpthread and zlib are linked in, so nothing has to be copied beside it).
#
#   check-exe.sh EXE pe32|pe32+
set -euo pipefail
exe=${1:?}; want=${2:?}
[ -f "$exe" ] || { echo "not built: $exe"; exit 1; }
case "$want" in
  pe32)  objdump=i686-w64-mingw32-objdump;   magic='PE32 executable' ;;
  pe32+) objdump=x86_64-w64-mingw32-objdump; magic='PE32+ executable' ;;
esac
file -b "$exe" | grep -q "^$magic" || { echo "$exe is not a $magic: $(file -b "$exe")"; exit 1; }
system='^(kernel32|user32|gdi32|msvcrt|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|bcrypt|version|winmm|avrt|uxtheme|dwmapi|shlwapi|msimg32|ws2_32)\.dll$'
bad=$("$objdump" -p "$exe" | awk '/DLL Name:/ {print tolower($3)}' | grep -v -E "$system" || true)
if [ -n "$bad" ]; then echo "$exe imports DLLs that are not Windows' own:"; echo "$bad"; exit 1; fi
echo "$exe: $magic, Windows DLLs only"
