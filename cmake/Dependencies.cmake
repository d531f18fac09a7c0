# FFmpeg and GoogleTest for the current target.
#
# Natively, Debian's own libav*-dev and googletest packages. For Windows, the static FFmpeg that
# scripts/build-ffmpeg.sh builds (or finds in its cache), and GoogleTest compiled from Debian's
# sources in /usr/src/googletest with the cross compiler.

if(WIN32)
  if(NOT QINTARO_FFMPEG_PREFIX)
    execute_process(
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-ffmpeg.sh ${QINTARO_WINDOWS_TARGET}
      OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the FFmpeg build for ${QINTARO_WINDOWS_TARGET} failed")
    endif()
    set(QINTARO_FFMPEG_PREFIX ${prefix} CACHE PATH "static FFmpeg for this target")
  endif()
  add_library(ffmpeg INTERFACE)
  target_include_directories(ffmpeg SYSTEM INTERFACE ${QINTARO_FFMPEG_PREFIX}/include)
  # Static archives in dependency order, then what they need of Windows and zlib.
  target_link_libraries(ffmpeg INTERFACE
    ${QINTARO_FFMPEG_PREFIX}/lib/libavformat.a
    ${QINTARO_FFMPEG_PREFIX}/lib/libavcodec.a
    ${QINTARO_FFMPEG_PREFIX}/lib/libswscale.a
    ${QINTARO_FFMPEG_PREFIX}/lib/libswresample.a
    ${QINTARO_FFMPEG_PREFIX}/lib/libavutil.a
    z bcrypt)

  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its own CMake files define the GTest:: aliases the tests link.
  # Not our code: its warnings are not errors here.
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  unset(CMAKE_COMPILE_WARNING_AS_ERROR)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libswscale libswresample libavutil)
  add_library(ffmpeg INTERFACE)
  target_link_libraries(ffmpeg INTERFACE PkgConfig::FFMPEG)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
endif()
