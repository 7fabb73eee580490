# b64extract-check: GMime's view of each message beside the program's own code,
# run with the output unit check/hashing_output.cc in place of the one that writes
# files. Built where GMime 3 is found (Debian's libgmime-3.0-dev, linked
# dynamically), never for Windows, where Debian has no GMime. Installed beside
# the program, with its manual page.
set(B64EXTRACT_CHECK_BUILT OFF)
if(WIN32)
  message(STATUS "b64extract-check not built: there is no GMime for Windows")
  return()
endif()
# GMime is LGPL and linked dynamically: the static programs go without the check.
if(B64EXTRACT_STATIC)
  message(STATUS "b64extract-check not built: GMime is linked dynamically only")
  return()
endif()
# pkg-config would find the build machine's GMime, not one for the target.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "b64extract-check not built: a cross build has no GMime of its target")
  return()
endif()
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GMIME IMPORTED_TARGET gmime-3.0)
endif()
if(NOT GMIME_FOUND)
  message(STATUS "b64extract-check not built: GMime 3 (libgmime-3.0-dev and pkg-config) not found")
  return()
endif()
set(B64EXTRACT_CHECK_BUILT ON)

# The program's code as core has it, but for the output unit.
get_target_property(check_program_sources core SOURCES)
list(REMOVE_ITEM check_program_sources platform/binary_output.cc
     platform/${platform_system}/binary_output.cc)
add_library(check_program OBJECT ${check_program_sources} check/hashing_output.cc)
target_include_directories(check_program PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(check_program PUBLIC PkgConfig::GMIME)
get_target_property(core_definitions core COMPILE_DEFINITIONS)
if(core_definitions)
  target_compile_definitions(check_program PUBLIC ${core_definitions})
endif()

add_library(check_core OBJECT check/accounting.cc check/reader.cc check/program_run.cc
            check/causes.cc)
target_link_libraries(check_core PUBLIC check_program PkgConfig::GMIME)
add_executable(b64extract-check check/main.cc)
target_link_libraries(b64extract-check PRIVATE check_core check_program)

# The check's fuzzer, beside the program's (scripts/fuzz-smoke runs it).
if(B64EXTRACT_FUZZ)
  add_executable(check_fuzzer fuzz/check_fuzzer.cc)
  target_link_libraries(check_fuzzer PRIVATE check_core check_program)
  target_link_options(check_fuzzer PRIVATE -fsanitize=fuzzer)
endif()

install(TARGETS b64extract-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${check_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(BUILD_TESTING)
  # The table of messages with the status and reason of each attachment, against
  # the program's own runs.
  add_test(NAME check_cases
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/check_cases.py
            $<TARGET_FILE:b64extract-check> $<TARGET_FILE:${PROJECT_NAME}>)
endif()
