# Cross build for 64-bit RISC-V Linux (Debian's riscv64) with
# g++-riscv64-linux-gnu; the programs and tests run under qemu-riscv64 with the
# target's libraries in /usr/riscv64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(cross_triplet riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
