# Cross-compiling for 64-bit Windows with Debian's mingw-w64, running the results under Wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DJPEG_INCLUDE_DIR=<dir> -DJPEG_LIBRARY=<dir>/libjpeg.a
# tools/build-windows.sh installs the compilers and Wine and builds that libjpeg.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix thread model: the default -win32 one has no std::thread or std::mutex (GoogleTest needs both).
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries come from the mingw-w64 tree or are named explicitly, never from the host;
# programs (nasm, pkg-config, ...) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, gtest_discover_tests and try_run start the .exe files through Wine, in a private prefix that
# belongs to the build folder (made on first use) and under a time limit.
if(NOT DESKCLIP_WINE_PREFIX)
  set(DESKCLIP_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH
      "Absolute path of the private Wine prefix that runs this build's programs")
endif()
# try_compile projects read this file again in their own folder: hand them the same prefix.
# (list(FIND) rather than IN_LIST: projects asking for an old CMake, like libjpeg-turbo, read this too.)
list(FIND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DESKCLIP_WINE_PREFIX _deskclip_found)
if(_deskclip_found EQUAL -1)
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DESKCLIP_WINE_PREFIX)
endif()
get_filename_component(_deskclip_wine_run "${CMAKE_CURRENT_LIST_DIR}/../tools/wine/run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_deskclip_wine_run};--prefix;${DESKCLIP_WINE_PREFIX}")
