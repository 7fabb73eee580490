# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the
# programs and tests run under qemu-user (package qemu-user) with the cross
# target's libraries in /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
