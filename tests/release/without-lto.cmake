# The cross toolchain with a C++ compiler that has no link-time optimisation
# (g++-without-lto beside this file), for proving that the build does without.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchain-mingw-i686.cmake)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/g++-without-lto)
# The binutils' own ar and ranlib, as CMake finds them beside a native GCC:
# the wrapper's name tells CMake no toolchain prefix to find them by.
set(CMAKE_AR i686-w64-mingw32-ar)
set(CMAKE_RANLIB i686-w64-mingw32-ranlib)
