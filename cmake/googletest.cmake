# GoogleTest for the test programs, under two names whatever its source:
# zarvik::gtest (the library) and zarvik::gtest_main (the library with
# GoogleTest's own main). The source is, in this order:
#
# - cross-compiled on Debian: the sources Debian ships (package googletest),
#   built for the target, offline;
# - otherwise the toolchain's installed package (find_package, CONFIG mode):
#   Debian's libgtest-dev on the host, MSYS2's mingw-w64-i686-gtest on Windows;
# - where that finds nothing and ZARVIK_FETCH_GOOGLETEST is ON (the mingw32
#   preset's, since MSYS2 no longer ships an i686 GoogleTest): the release
#   archive below, downloaded at configure time and checked against its
#   SHA-256. The Debian presets leave it OFF: they build offline.
#
# Included once, from the top folder, so that every test folder sees the names.

# Moving to another release: its archive's URL and the SHA-256 that its release
# page gives for that archive, both at once.
option(ZARVIK_FETCH_GOOGLETEST
       "Download the pinned GoogleTest release when the toolchain has no GoogleTest package" OFF)
set(ZARVIK_GOOGLETEST_URL
    "https://github.com/google/googletest/releases/download/v1.18.0/googletest-1.18.0.tar.gz"
    CACHE STRING "The GoogleTest release archive that ZARVIK_FETCH_GOOGLETEST downloads")
set(ZARVIK_GOOGLETEST_SHA256
    "6e3191c1455468b3fc35a417fb565c1c5071aee1b7e7f85e30cf48a98d37d8b5"
    CACHE STRING "The SHA-256 of ZARVIK_GOOGLETEST_URL; the download is refused unless it matches")

# GoogleTest built from its sources keeps its own warnings, and the presets'
# CMAKE_COMPILE_WARNING_AS_ERROR, meant for the project's code, does not make
# them errors.
macro(zarvik_gtest_warnings_as_theirs)
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
endmacro()

if(CMAKE_CROSSCOMPILING)
  set(ZARVIK_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH
      "GoogleTest sources to build the Windows-side test programs with")
  if(NOT EXISTS ${ZARVIK_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${ZARVIK_GOOGLETEST_SOURCE}. On Debian, "
            "install the package googletest (tools/setup does).")
  endif()
  add_subdirectory(${ZARVIK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  zarvik_gtest_warnings_as_theirs()
  add_library(zarvik::gtest ALIAS gtest)
  add_library(zarvik::gtest_main ALIAS gtest_main)
  return()
endif()

find_package(GTest CONFIG QUIET)
if(GTest_FOUND)
  add_library(zarvik::gtest ALIAS GTest::gtest)
  add_library(zarvik::gtest_main ALIAS GTest::gtest_main)
  return()
endif()

if(NOT ZARVIK_FETCH_GOOGLETEST)
  if(WIN32)
    message(FATAL_ERROR "GoogleTest for ${CMAKE_CXX_COMPILER} was not found. In an MSYS2 MINGW32 "
            "shell, install it with: pacman -S mingw-w64-i686-gtest; or configure with "
            "-DZARVIK_FETCH_GOOGLETEST=ON, as the mingw32 preset does, to download the release "
            "${ZARVIK_GOOGLETEST_URL}.")
  endif()
  message(FATAL_ERROR "GoogleTest for ${CMAKE_CXX_COMPILER} was not found. On Debian, install "
          "the package libgtest-dev (tools/setup does).")
endif()
if(NOT ZARVIK_GOOGLETEST_SHA256 MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "ZARVIK_GOOGLETEST_SHA256 must be the SHA-256 of ${ZARVIK_GOOGLETEST_URL}.")
endif()

include(FetchContent)
FetchContent_Declare(googletest
  URL ${ZARVIK_GOOGLETEST_URL}
  URL_HASH SHA256=${ZARVIK_GOOGLETEST_SHA256})
# The library alone: no GoogleMock, nothing installed with our build.
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
FetchContent_MakeAvailable(googletest)
zarvik_gtest_warnings_as_theirs()
add_library(zarvik::gtest ALIAS gtest)
add_library(zarvik::gtest_main ALIAS gtest_main)
