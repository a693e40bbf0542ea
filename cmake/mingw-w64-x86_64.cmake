# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# posix thread model, which std::thread needs), run here under Wine:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Qt for Windows is not in Debian, so this build makes the plain layers (fs, engine), the
# command-line tool and their tests only (TESSALOOM_QT is off). Every program is linked
# statically: tessaloom-mix.exe runs alone, without the MinGW runtime DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tessaloom_mingw_prefix x86_64-w64-mingw32)

find_program(CMAKE_CXX_COMPILER NAMES ${tessaloom_mingw_prefix}-g++-posix REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${tessaloom_mingw_prefix}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${tessaloom_mingw_prefix}-windres)

# Libraries and headers come from the MinGW sysroot only; programs (cmake, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tessaloom_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and gtest_discover_tests) run through Wine (Debian's wine64), in a Wine prefix
# of the build tree's own, without Wine's debugging chatter.
find_program(TESSALOOM_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TESSALOOM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all
      ${TESSALOOM_WINE})
endif()

set(TESSALOOM_QT OFF CACHE BOOL "Build the windows and everything that needs Qt" FORCE)

# Header-only and test libraries that Debian ships for the host, offered to this build without
# the host's /usr/include (cmake/windows/).
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "CLI11 for the Windows build" FORCE)
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "GoogleTest for the Windows build" FORCE)

# MinGW's GCC 12 warns of overlapping copies inside std::string's operator+ when optimising
# (GCC bug 105329, a false alarm in the library's own code); -Werror would stop the build there.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
