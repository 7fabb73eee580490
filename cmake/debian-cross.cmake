# What the cross toolchain files share; they set CMAKE_SYSTEM_PROCESSOR and
# cross_triplet (the GNU triplet). Debian installs the compilers as TRIPLET-g++
# (TRIPLET-g++SUFFIX where a toolchain file sets cross_compiler_suffix) and the
# target's headers and libraries under /usr/TRIPLET.
set(CMAKE_C_COMPILER ${cross_triplet}-gcc${cross_compiler_suffix})
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++${cross_compiler_suffix})
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# CTest and gtest_discover_tests start the target's programs through this; the
# Python runners are given it after the program's path. It is qemu-user for the
# processor with the target's libraries, unless the toolchain file has set
# cross_emulator to another command.
if(NOT DEFINED cross_emulator)
  set(cross_emulator qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${cross_triplet})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator})
