# Cross build for 32-bit Windows (the release Setup.exe). A kernel that runs no 32-bit code
# still runs these programs: the tests start them with the emulated 32-bit Windows of
# scripts/lib/i686.sh (scripts/test makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
# Archives of link-time-optimised objects need the compiler's plugin for their symbol index.
set(CMAKE_AR ${TOOLCHAIN_PREFIX}-gcc-ar-win32)
set(CMAKE_RANLIB ${TOOLCHAIN_PREFIX}-gcc-ranlib-win32)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-i686)
