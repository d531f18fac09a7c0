# FFmpeg, TinyXML-2 and GoogleTest for the current target.
#
# FFmpeg is the static build scripts/build-ffmpeg.sh makes (or finds in its cache) from Debian's
# newest ffmpeg source package, for this target: the Windows ones, or natively the very same
# configuration, so the engine's tests and benchmarks run the decoders the program ships. AV1 goes
# through dav1d, whose static library sits in the same prefix. The ffmpeg command that writes the
# test fixtures is a build of the same source too ("tools"), which the fixture script finds itself. GoogleTest natively from Debian's
# package, for Windows compiled from Debian's sources in /usr/src/googletest.

function(qintaro_ffmpeg_build target variable what)
  if(NOT ${variable})
    execute_process(
      COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/build-ffmpeg.sh ${target}
      OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the FFmpeg build for ${target} failed")
    endif()
    set(${variable} ${prefix} CACHE PATH "${what}")
  endif()
endfunction()

if(WIN32)
  qintaro_ffmpeg_build(${QINTARO_WINDOWS_TARGET} QINTARO_FFMPEG_PREFIX "static FFmpeg for this target")
else()
  qintaro_ffmpeg_build(native QINTARO_FFMPEG_PREFIX "static FFmpeg for this target")
endif()

# TinyXML-2, which reads the live-comment files: scripts/build-tinyxml2.sh builds it from Debian's
# newest tinyxml2 source package for this target (or finds it in its cache).
if(NOT QINTARO_TINYXML2_PREFIX)
  if(WIN32)
    set(tinyxml2_target ${QINTARO_WINDOWS_TARGET})
  else()
    set(tinyxml2_target native)
  endif()
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-tinyxml2.sh ${tinyxml2_target}
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the TinyXML-2 build for ${tinyxml2_target} failed")
  endif()
  set(QINTARO_TINYXML2_PREFIX ${prefix} CACHE PATH "static TinyXML-2 for this target")
endif()
add_library(tinyxml2 INTERFACE)
target_include_directories(tinyxml2 SYSTEM INTERFACE ${QINTARO_TINYXML2_PREFIX}/include)
target_link_libraries(tinyxml2 INTERFACE ${QINTARO_TINYXML2_PREFIX}/lib/libtinyxml2.a)

add_library(ffmpeg INTERFACE)
target_include_directories(ffmpeg SYSTEM INTERFACE ${QINTARO_FFMPEG_PREFIX}/include)
# Static archives in dependency order, then what they need of the system.
target_link_libraries(ffmpeg INTERFACE
  ${QINTARO_FFMPEG_PREFIX}/lib/libavfilter.a
  ${QINTARO_FFMPEG_PREFIX}/lib/libavformat.a
  ${QINTARO_FFMPEG_PREFIX}/lib/libavcodec.a
  ${QINTARO_FFMPEG_PREFIX}/lib/libdav1d.a
  ${QINTARO_FFMPEG_PREFIX}/lib/libswscale.a
  ${QINTARO_FFMPEG_PREFIX}/lib/libswresample.a
  ${QINTARO_FFMPEG_PREFIX}/lib/libavutil.a)

if(WIN32)
  # As the libraries' pkg-config files list them (libatomic.a: the exe is linked -static).
  target_link_libraries(ffmpeg INTERFACE z ole32 user32 bcrypt atomic)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its own CMake files define the GTest:: aliases the tests link.
  # Not our code: its warnings are not errors here.
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  unset(CMAKE_COMPILE_WARNING_AS_ERROR)
else()
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(ffmpeg INTERFACE ZLIB::ZLIB Threads::Threads m atomic ${CMAKE_DL_LIBS})
  find_package(GTest REQUIRED)
endif()
