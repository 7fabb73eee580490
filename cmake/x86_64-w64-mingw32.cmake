# Cross build for 64-bit Windows with Debian's g++-mingw-w64-x86-64-posix: the
# -posix compiler, whose C++ library has std::mutex and std::thread (GoogleTest
# needs them; the default -win32 one has neither). The C++ runtime, libgcc and
# winpthread are linked statically, so the .exe needs no DLL beyond the system's.
# The programs and tests run under Wine through cmake/wine-run, which keeps Wine's
# prefix in the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(cross_triplet x86_64-w64-mingw32)
set(cross_compiler_suffix -posix)
set(CMAKE_RC_COMPILER ${cross_triplet}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(cross_emulator ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
