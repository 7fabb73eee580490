# The tests: the unit tests, the end-to-end runners, the corpora, the heap check,
# the commands of HACKING.md, the manual pages and the README's commands for many
# messages: the program's tests are registered here, and `ctest -N` lists them. On
# Windows: the unit tests of platform/windows/ instead of those that fork,
# gtest_discover_tests at test time, and a skip for what Windows cannot run; the
# Wine fixture that every Windows test needs comes last (tests_under_wine.cmake).

# --- Cross builds ------------------------------------------------------------
# A cross build finds no GoogleTest for its target: it builds Debian's sources
# (package googletest, which libgtest-dev depends on) with its own compiler.
set(B64EXTRACT_GTEST_SOURCE_DIR "" CACHE PATH
    "GoogleTest sources to build with the project's compiler (/usr/src/googletest); empty: an installed GoogleTest")
# In a cross build (a toolchain file of cmake/) CTest runs the test programs through
# CMAKE_CROSSCOMPILING_EMULATOR; the Python runners are given it after the
# program's path, so that they run the program through it too.
set(run_program $<TARGET_FILE:${PROJECT_NAME}> ${CMAKE_CROSSCOMPILING_EMULATOR})

include(CTest)
# The corpora of real messages stay beside the repository; their tests skip,
# saying why, when a folder is absent.
cmake_path(SET corpus_default NORMALIZE "${PROJECT_SOURCE_DIR}/../shared/corpus")
set(corpus_names corpus corpus2)
set(corpus_order first second)
set(corpus_default_corpus "${corpus_default}")
set(corpus_default_corpus2 "${corpus_default}2")
set(B64EXTRACT_CORPUS_DIR "${corpus_default_corpus}"
    CACHE PATH "Folder of real messages with manifest.json and make_manifest.py")
set(B64EXTRACT_CORPUS2_DIR "${corpus_default_corpus2}"
    CACHE PATH "Folder of real messages with manifest.tsv")
if(BUILD_TESTING)
  if(B64EXTRACT_GTEST_SOURCE_DIR)
    set(BUILD_GMOCK OFF CACHE BOOL "")
    set(INSTALL_GTEST OFF CACHE BOOL "")
    add_subdirectory(${B64EXTRACT_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
    # Its code is not ours: built without our warnings.
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "" COMPILE_WARNING_AS_ERROR OFF)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
  # The tests of the line loop and the body decoder fork the program's runs and
  # bound file sizes with setrlimit, which Windows does not have: there, the
  # end-to-end table, the corpora and the round trip take the whole program
  # through the same paths under Wine.
  if(WIN32)
    set(system_unit_tests platform/windows/file_names_test.cc platform/windows/system_error_test.cc)
  else()
    set(system_unit_tests driver/body_decoder_test.cc driver/line_source_test.cc
        platform/posix/terminal_locale_test.cc)
  endif()
  add_executable(unit_tests
    platform/text_input_test.cc
    ${system_unit_tests}
    base64/alphabet_test.cc
    base64/group_decoder_test.cc
    base64/body_line_test.cc
    driver/terminal_text_test.cc
    base64/body_run_test.cc
    tests/${platform_system}/guarded_page.cc)
  target_link_libraries(unit_tests PRIVATE core GTest::gtest_main)
  # The form the build names, for the test that the program runs it.
  target_compile_definitions(unit_tests PRIVATE
    B64EXTRACT_BODY_RUN_FORM="${B64EXTRACT_BODY_RUN_FORM}")
  # Each GoogleTest case is a test of its own, named unit_tests.SUITE.NAME, so that
  # `ctest -R unit_tests` runs them all.
  if(WIN32)
    # The list of tests is asked for when ctest starts, not at the build, which
    # then needs no Wine; they get the properties of the other tests under Wine
    # (see cmake/tests_under_wine.cmake).
    # Run, and listed, through the retry of a start that Wine did not make.
    set_property(TARGET unit_tests PROPERTY CROSSCOMPILING_EMULATOR
                 ${CMAKE_CROSSCOMPILING_EMULATOR} --retry-unstarted)
    gtest_discover_tests(unit_tests TEST_PREFIX unit_tests. DISCOVERY_TIMEOUT 60
                         DISCOVERY_MODE PRE_TEST PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
  else()
    gtest_discover_tests(unit_tests TEST_PREFIX unit_tests. DISCOVERY_TIMEOUT 30)
  endif()
  # The forms of the run decoder that run here, slowest first, as this machine's
  # build should have them (forms_built, from the list of forms: cmake/program.cmake).
  set(forms_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(WIN32)
    list(APPEND forms_emulator --retry-unstarted)
  endif()
  add_test(NAME body_run_forms_built
    COMMAND ${forms_emulator} $<TARGET_FILE:body_run_instructions> --forms)
  set_tests_properties(body_run_forms_built PROPERTIES PASS_REGULAR_EXPRESSION "${forms_built}")

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # A test that cannot run in this build: it says why and reports itself skipped.
  function(add_skipped_test name reason)
    add_test(NAME ${name}
      COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.argv[1]); sys.exit(77)"
              "${name}: skipped: ${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endfunction()
  foreach(suite e2e_cases round_trip)
    add_test(NAME ${suite}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/${suite}.py ${run_program})
  endforeach()
  # On the corpora beside the repository, the README's figures for them hold too.
  foreach(corpus which IN ZIP_LISTS corpus_names corpus_order)
    string(TOUPPER ${corpus} folder)
    set(figures "")
    if(B64EXTRACT_${folder}_DIR STREQUAL "${corpus_default_${corpus}}")
      set(figures --readme-figures ${which})
    endif()
    add_test(NAME ${corpus}_check
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/corpus_check.py ${figures}
              ${B64EXTRACT_${folder}_DIR} ${run_program})
    # The second corpus is described at test time by the first one's script.
    set_tests_properties(${corpus}_check PROPERTIES
      ENVIRONMENT "B64EXTRACT_CORPUS_DIR=${B64EXTRACT_CORPUS_DIR}"
      SKIP_RETURN_CODE 77)
  endforeach()
  # The heap check runs in the native g++ builds without sanitizers; in the others
  # it is registered all the same and reports why it is skipped.
  find_program(VALGRIND valgrind)
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # Run natively, but memcheck wants the 32-bit C library's debugging symbols.
    set(heap_check_skipped "valgrind's memcheck needs libc6-dbg:i386, which the i386 cross build lacks")
  elseif(CMAKE_CROSSCOMPILING)
    set(heap_check_skipped "valgrind cannot follow a program under emulation")
  elseif(CMAKE_CXX_FLAGS MATCHES "sanitize")
    set(heap_check_skipped "valgrind cannot run sanitized programs")
  elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(heap_check_skipped "this valgrind cannot read clang's DWARF 5 debug information")
  endif()
  if(DEFINED heap_check_skipped)
    add_skipped_test(no_heap_use "${heap_check_skipped}")
  else()
    # Skips by itself when valgrind is missing (VALGRIND-NOTFOUND).
    add_test(NAME no_heap_use
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/no_heap_use.py
              $<TARGET_FILE:${PROJECT_NAME}> ${VALGRIND})
  endif()
  set_tests_properties(no_heap_use PROPERTIES SKIP_RETURN_CODE 77)
  # The commands HACKING.md prints: scripts run by their path, ctest -R selections
  # that select tests, the fuzzer's seeds rewritten without copies.
  add_test(NAME contributor_commands
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/contributor_commands.py
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${CMAKE_CTEST_COMMAND})
endif()

if(BUILD_TESTING)
  foreach(check groff_lint mandoc_lint man_renders install diagnostics)
    if(WIN32 AND check STREQUAL install)
      add_skipped_test(manual_install "the Windows program is not installed into a prefix with its page")
      continue()
    endif()
    add_test(NAME manual_${check}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/manual_check.py ${check}
              ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${CMAKE_COMMAND}
              ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(manual_${check} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()

# --- Many messages ----------------------------------------------------------
# The README's commands for a Maildir (xargs), an mbox (formail) and several
# machines (GNU parallel), run as they stand there on generated messages; each
# is skipped when its tool is not installed.
if(BUILD_TESTING)
  foreach(case maildir mbox parallel)
    if(WIN32)
      add_skipped_test(many_messages_${case} "the README's commands for many messages are POSIX shell commands")
      continue()
    endif()
    add_test(NAME many_messages_${case}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/many_messages.py ${case}
              $<TARGET_FILE:${PROJECT_NAME}> ${PROJECT_SOURCE_DIR}/README.md
              ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(many_messages_${case} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
# The command for several machines once more, with two ssh logins to sshd
# servers of this machine's own on loopback addresses, each running the program
# as installed in the home folder they share: native builds only.
if(BUILD_TESTING AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME several_machines
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/several_machines.py
            $<TARGET_FILE:${PROJECT_NAME}> ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(several_machines PROPERTIES SKIP_RETURN_CODE 77)
endif()
