# The compiler's and the linker's flags for every target: hardening (release),
# static linking (an option), paths kept out of what is built, and the warnings.
# On Windows: no stack clash protection, PE flags in place of PIE and RELRO, no
# link time in the header, unaligned vector moves.

# --- Hardening ---------------------------------------------------------------
# The program reads hostile input, so the release preset builds it with the
# flags of Debian's own packages: fortified C library calls (level 3 where the
# compiler can size objects at run time), a stack protector, stack clash
# protection, control-flow protection, format checks, a position-independent
# executable, and relocations resolved at start and then made read-only (full
# RELRO). Control-flow protection is code, not enforcement: on x86-64 an endbr64
# landing pad at each target of an indirect branch and code that keeps to what
# a shadow stack allows, on arm64 return addresses signed and checked (pointer
# authentication, which runs wherever the processor has it) and BTI landing pads.
# The processor enforces the landing pads and the shadow stack only in a program
# marked for them (IBT and SHSTK, BTI), and a program is marked only when every
# object linked is: bookworm's C library start files are not, so this program
# is not. Each flag that not every compiler takes is used where this one does.
# Fortification needs optimisation, so the debug presets leave this off.
option(B64EXTRACT_HARDEN "Build with fortification, stack protector, PIE and full RELRO" OFF)
if(B64EXTRACT_HARDEN)
  include(CheckCXXSourceCompiles)
  include(CheckCXXCompilerFlag)
  check_cxx_source_compiles("
    int main() { char bytes[4]; return static_cast<int>(__builtin_dynamic_object_size(bytes, 0)); }"
    B64EXTRACT_HAVE_DYNAMIC_OBJECT_SIZE)
  if(B64EXTRACT_HAVE_DYNAMIC_OBJECT_SIZE)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  # -U first: some compilers define a level of their own.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${fortify_level}
                      -fstack-protector-strong -Wformat -Werror=format-security)
  # Not on Windows: there the system probes the stack itself, and GCC 12's
  # probes meet its SEH unwind data with an internal compiler error.
  set(optional_flags "")
  if(NOT WIN32)
    list(APPEND optional_flags -fstack-clash-protection)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    list(APPEND optional_flags -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND optional_flags -mbranch-protection=standard)
  endif()
  foreach(flag ${optional_flags})
    string(MAKE_C_IDENTIFIER "B64EXTRACT_HAVE${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    # On the link too: with link-time optimisation the code is made there, and
    # these flags are not recorded with the functions.
    if(${have_flag})
      add_compile_options(${flag})
      add_link_options(${flag})
    endif()
  endforeach()
  if(WIN32)
    # A PE program has no RELRO or PIE flags: the linker marks it for address
    # randomisation (64-bit, high-entropy) and no execution of its data instead.
    # The stack protector's and fortification's checks come from libssp, linked
    # statically like the rest of the runtime (no libssp DLL).
    add_link_options(-fstack-protector-strong
                     -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()

# --- Static program -----------------------------------------------------------
# For systems without a C library of their own, or another one: the programs
# linked statically, position-independent where the toolchain has a static PIE
# (and so with the address randomisation of the dynamic program).
option(B64EXTRACT_STATIC "Link the programs statically" OFF)
if(B64EXTRACT_STATIC)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -static-pie B64EXTRACT_HAVE_STATIC_PIE)
  if(B64EXTRACT_HARDEN AND B64EXTRACT_HAVE_STATIC_PIE)
    # What CMake links a position-independent executable with ("-fPIE -pie").
    set(CMAKE_CXX_LINK_OPTIONS_PIE -static-pie)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
    add_link_options(-static)
  endif()
endif()

# --- Reproducible builds --------------------------------------------------------
# The folders of the sources and of the build are written as "." into whatever
# records a path (debug information, __FILE__), so that the same sources give the
# same program wherever they are built. The build folder comes last: it may lie
# inside the sources, and the compiler tries the last map first.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
# A PE program's header holds the time of its link unless told otherwise.
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
  # GCC cannot align the Win64 stack beyond 16 bytes (GCC bug 54412), yet may
  # spill a 32- or 64-byte vector there with an aligned move, which faults. The
  # assembler makes every aligned vector move an unaligned one, as fast on aligned
  # data; on the link too, where link-time optimisation makes the code. The AVX2
  # and AVX-512 forms built today spill with unaligned moves only.
  add_compile_options(-Wa,-muse-unaligned-vector-move)
  add_link_options(-Wa,-muse-unaligned-vector-move)
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wconversion)
