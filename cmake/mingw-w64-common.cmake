set(CMAKE_C_COMPILER ${QINTARO_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QINTARO_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QINTARO_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QINTARO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Everything static: the exe needs no DLL beside it, only Windows' own.
# Sections lie in the file at page boundaries, as in memory: Wine then maps an image's pages
# straight from the file instead of reading every section in before the program starts, which
# took about a tenth off the start of the 15 MB program (Windows maps either kind).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--file-alignment,4096")
# What a Windows build, and a 32-bit one most of all, can get wrong unseen: a function pointer
# cast to another type (a window procedure, a thread entry, a callback handed to Windows with the
# wrong calling convention), a cast between function and object pointers, a format that only
# fits one pointer width. Our own targets treat every warning as an error (the presets set
# CMAKE_COMPILE_WARNING_AS_ERROR; GoogleTest is built without it).
set(QINTARO_WARNINGS "-Wcast-function-type -Wconditionally-supported -Wformat=2 -Wpointer-arith")
set(CMAKE_C_FLAGS_INIT "-Wcast-function-type -Wformat=2 -Wpointer-arith ${QINTARO_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QINTARO_WARNINGS} ${QINTARO_ARCH_FLAGS}")
