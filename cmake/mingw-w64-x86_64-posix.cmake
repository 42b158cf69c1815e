# Cross toolchain: Debian 12 MinGW-w64 (posix thread model) -> Windows x64, tests run under Wine.
# -DCV_WINDOWS_DEPS=PREFIX names the prefix that scripts/windows-deps filled with the static
# libraries (fmt, RE2, nghttp2, curl, GoogleTest) and the header-only ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(_tc x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${_tc}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tc}-g++-posix)
set(CMAKE_RC_COMPILER  ${_tc}-windres)
set(CMAKE_AR           ${_tc}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${_tc}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${_tc})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CV_WINDOWS_DEPS)
if(CV_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${CV_WINDOWS_DEPS})
  list(PREPEND CMAKE_PREFIX_PATH ${CV_WINDOWS_DEPS})
  # pkg-config must see the prefix's .pc files only, never the build machine's
  set(ENV{PKG_CONFIG_LIBDIR} ${CV_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# fully static exe: no libstdc++-6.dll / libgcc_s_seh-1.dll / libwinpthread-1.dll to ship
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# ctest / gtest_discover_tests / add_custom_command run target exes through this
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
