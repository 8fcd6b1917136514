# Cross build for Windows x64 with Debian's mingw-w64 (posix thread model, so
# std::thread and friends are available), tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The toolchain's runtime (libstdc++, libgcc, winpthread) is linked in, so no
# DLL of the toolchain has to ship beside the executables.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and gtest discovery run the Windows executables through Wine, in the
# prefix of this build tree (see cmake/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)

# The debug preset links with --allow-multiple-definition: without
# optimisation, g++ 12 in C++23 mode emits std::type_info::operator== out of
# line, and libstdc++.a holds the same function; the two copies are one source.
