# Cross-build for 32-bit Windows with the posix-thread mingw-w64 compilers. This kernel cannot
# run 32-bit code, so the target is built and linked but its tests are not executed here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QINTARO_TRIPLET i686-w64-mingw32)
set(QINTARO_WINDOWS_TARGET win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
