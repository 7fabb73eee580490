# Cross build for 32-bit x86 Linux (Debian's i386) with g++-i686-linux-gnu. An
# x86-64 processor runs its programs natively: the target's own loader starts
# them with the target's libraries, so no emulator stands between the program and
# the kernel's 32-bit calls (qemu-user would make those 64-bit).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(cross_emulator /usr/${cross_triplet}/lib/ld-linux.so.2 --library-path /usr/${cross_triplet}/lib)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
