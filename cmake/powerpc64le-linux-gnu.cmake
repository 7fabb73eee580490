# Cross build for little-endian 64-bit POWER Linux (Debian's ppc64el) with
# g++-powerpc64le-linux-gnu; the programs and tests run under qemu-ppc64le with
# the target's libraries in /usr/powerpc64le-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(cross_triplet powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
