# Cross-build for 64-bit Windows with the posix-thread mingw-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QINTARO_TRIPLET x86_64-w64-mingw32)
set(QINTARO_WINDOWS_TARGET win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Test executables of this target run under Wine through the project's rig.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-rig.sh)
