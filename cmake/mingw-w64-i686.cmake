# Cross-build for 32-bit Windows with the posix-thread mingw-w64 compilers. Its tests run under
# 32-bit Wine through the emulation rig (scripts/win32-rig.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QINTARO_TRIPLET i686-w64-mingw32)
set(QINTARO_WINDOWS_TARGET win32)
# 32-bit Windows promises a thread only 4-byte stack alignment (CreateThread, window procedures,
# every callback from the system), while SSE code keeps 16-byte values on the stack: every
# function that needs more realigns its own frame.
set(QINTARO_ARCH_FLAGS "-mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/win32-rig.sh)
