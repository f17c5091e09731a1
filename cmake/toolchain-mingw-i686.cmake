# Cross-compiling for 32-bit Windows with Debian's mingw-w64 i686 toolchain.
# The compilers of the posix thread model (i686-w64-mingw32-g++-posix, the
# package g++-mingw-w64-i686-posix) are the ones ZARVIK.exe is built and
# released with. Where only the plain names are there (another distribution's
# toolchain), those are taken, with a warning, as their thread model may not
# be the release build's. With neither, the configure stops and names the
# package to install.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(zarvik_mingw i686-w64-mingw32)
# Each name is looked for in every folder of the search path before the next.
find_program(ZARVIK_MINGW_CXX NAMES ${zarvik_mingw}-g++-posix ${zarvik_mingw}-g++
             DOC "The mingw-w64 i686 C++ compiler")
if(NOT ZARVIK_MINGW_CXX)
  message(FATAL_ERROR "Neither ${zarvik_mingw}-g++-posix nor ${zarvik_mingw}-g++ was found. "
          "On Debian, install the package g++-mingw-w64-i686-posix (tools/setup does).")
endif()
if(ZARVIK_MINGW_CXX MATCHES "-posix$")
  set(zarvik_mingw_suffix -posix)
else()
  set(zarvik_mingw_suffix "")
  # Said on the first configure only: CMake reads this file several times, and
  # again for every check it compiles.
  get_property(zarvik_in_check GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT ZARVIK_MINGW_WARNED AND NOT zarvik_in_check)
    set(ZARVIK_MINGW_WARNED ON CACHE INTERNAL "")
    message(WARNING "${zarvik_mingw}-g++-posix was not found: building with ${ZARVIK_MINGW_CXX}, "
            "whose thread model may not be the release build's. On Debian, install the "
            "package g++-mingw-w64-i686-posix.")
  endif()
endif()

set(CMAKE_C_COMPILER ${zarvik_mingw}-gcc${zarvik_mingw_suffix})
set(CMAKE_CXX_COMPILER ${zarvik_mingw}-g++${zarvik_mingw_suffix})
set(CMAKE_RC_COMPILER ${zarvik_mingw}-windres)
# CMake finds the binutils' ar and ranlib and the compiler's gcc-ar and
# gcc-ranlib by the compiler's name; CMakeLists.txt takes the latter for a
# link-time optimised build.

set(CMAKE_FIND_ROOT_PATH /usr/${zarvik_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Standalone executables: no libgcc, libstdc++ or winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
