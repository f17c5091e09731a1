// version: the program's version, in the one place that both the version
// record of ZARVIK.exe (res/zarvik.rc) and the message box captions take it
// from. Plain macros, so that the resource compiler can read them too.
#ifndef ZARVIK_VERSION_H
#define ZARVIK_VERSION_H

#define ZARVIK_VERSION_MAJOR 1
#define ZARVIK_VERSION_MINOR 2
#define ZARVIK_VERSION_PATCH 0
#define ZARVIK_VERSION_BUILD 0

#define ZARVIK_VERSION_STRINGIZE_(x) #x
#define ZARVIK_VERSION_STRINGIZE(x) ZARVIK_VERSION_STRINGIZE_(x)

// "1.2.0.0": the four numbers above, dot-separated.
// clang-format off
#define ZARVIK_VERSION_TEXT                          \
  ZARVIK_VERSION_STRINGIZE(ZARVIK_VERSION_MAJOR) "." \
  ZARVIK_VERSION_STRINGIZE(ZARVIK_VERSION_MINOR) "." \
  ZARVIK_VERSION_STRINGIZE(ZARVIK_VERSION_PATCH) "." \
  ZARVIK_VERSION_STRINGIZE(ZARVIK_VERSION_BUILD)
// clang-format on

#endif
