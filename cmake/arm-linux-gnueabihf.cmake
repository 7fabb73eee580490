# Cross build for 32-bit Arm Linux with hardware floating point (Debian's armhf)
# with g++-arm-linux-gnueabihf; the programs and tests run under qemu-arm with
# the target's libraries in /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(cross_triplet arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
