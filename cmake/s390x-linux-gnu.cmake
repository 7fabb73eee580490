# Cross build for IBM Z (s390x), a big-endian machine, with Debian's
# g++-s390x-linux-gnu; the programs and tests run under qemu-user with the cross
# target's libraries in /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
