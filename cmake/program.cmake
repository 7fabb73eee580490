# The program: the run decoder's forms, the layer over the operating system, the
# code shared with the tests (core), b64extract itself, and its installation with
# b64extract-check and the manual pages. On Windows: the units of
# platform/windows/, file_names among them.

# --- The run decoder's forms ---------------------------------------------------
# One form per instruction set, each in its own file; base64/body_run_form_list.def
# lists them, one line each, and everything here follows from that list: the
# sources (a form's assembly part on its machines alone), the names the option
# below takes, and forms_built, what the test body_run_forms_built expects
# body_run_instructions --forms to print here: the forms of this machine, one a
# line, slowest first, those the processor may lack written (NAME\n)?.
set(form_list base64/body_run_form_list.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${form_list})
file(STRINGS ${form_list} form_lines REGEX "^BODY_RUN_FORM\\(")
set(body_run_forms "")
set(body_run_form_sources "")
set(forms_built "^")
foreach(line IN LISTS form_lines)
  if(NOT line MATCHES "^BODY_RUN_FORM\\([A-Z][A-Za-z0-9]*, ([a-z][a-z0-9]*), \"([^\"]*)\", (required|optional), (cxx|assembly)\\)$")
    message(FATAL_ERROR "${form_list}: not a form's line: ${line}")
  endif()
  set(form ${CMAKE_MATCH_1})
  set(form_machines "${CMAKE_MATCH_2}")
  set(form_processor ${CMAKE_MATCH_3})
  set(form_parts ${CMAKE_MATCH_4})
  list(APPEND body_run_forms ${form})
  list(APPEND body_run_form_sources base64/body_run_${form}.cc)
  if(form_machines STREQUAL "" OR CMAKE_SYSTEM_PROCESSOR MATCHES "^(${form_machines})$")
    if(form_parts STREQUAL "assembly")
      enable_language(ASM)
      list(APPEND body_run_form_sources base64/body_run_${form}.S)
    endif()
    if(form_processor STREQUAL "optional")
      string(APPEND forms_built "(${form}\n)?")
    else()
      string(APPEND forms_built "${form}\n")
    endif()
  endif()
endforeach()
string(APPEND forms_built "$")
# This option makes the program run the named form instead (plain where that form
# does not run here), so that tests and measurements take the whole program
# through any form; every form the machine runs stays reachable from the unit
# tests and fuzzers either way.
set(body_run_form_names auto ${body_run_forms})
set(B64EXTRACT_BODY_RUN_FORM auto CACHE STRING
    "The run decoder's form the program runs: ${body_run_form_names}")
set_property(CACHE B64EXTRACT_BODY_RUN_FORM PROPERTY STRINGS ${body_run_form_names})
if(NOT B64EXTRACT_BODY_RUN_FORM IN_LIST body_run_form_names)
  message(FATAL_ERROR "B64EXTRACT_BODY_RUN_FORM is ${B64EXTRACT_BODY_RUN_FORM}, not one of: ${body_run_form_names}")
endif()
set_property(SOURCE base64/body_run.cc APPEND PROPERTY
  COMPILE_DEFINITIONS B64EXTRACT_BODY_RUN_FORM="${B64EXTRACT_BODY_RUN_FORM}")

# The layer over the operating system: each unit of platform/ has one header, its
# shared code beside it and what depends on the system in platform/posix/ or
# platform/windows/, the one the build is for.
if(WIN32)
  set(platform_system windows)
else()
  set(platform_system posix)
endif()
set(platform_system_units binary_output descriptors file_system process terminal_locale)
if(WIN32)
  list(APPEND platform_system_units file_names system_error)
endif()
list(TRANSFORM platform_system_units PREPEND platform/${platform_system}/
     OUTPUT_VARIABLE platform_system_sources)
list(TRANSFORM platform_system_sources APPEND .cc)

# The program's code, without main(), so that tests, fuzzers and benchmarks link it.
add_library(core OBJECT
  platform/binary_output.cc
  platform/process.cc
  platform/text_input.cc
  ${platform_system_sources}
  driver/line_source.cc
  driver/part_scanner.cc
  driver/body_decoder.cc
  driver/output.cc
  driver/terminal_text.cc
  driver/shared_state.cc
  base64/alphabet.cc
  base64/group_decoder.cc
  base64/body_line.cc
  base64/body_run.cc
  base64/body_run_forms.cc
  ${body_run_form_sources})
target_include_directories(core PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(${PROJECT_NAME} driver/main.cc)
target_link_libraries(${PROJECT_NAME} PRIVATE core)
if(WIN32)
  include(cmake/windows-program.cmake)
endif()


# --- Installation and the manual pages -------------------------------------
# `cmake --install BUILD --prefix PREFIX` puts the program and b64extract-check
# (cmake/check.cmake, built beside the program) in PREFIX/bin and their pages in
# PREFIX/share/man/man1. The pages installed are BUILD/doc/NAME.1: doc/NAME.1
# with the version and the maintainer filled in.
# tests/manual_check.py lints and renders the pages, checks that the program's
# DIAGNOSTICS match its messages, and installs into a temporary prefix; a check
# whose tool is missing is skipped.
set(manual_page ${PROJECT_BINARY_DIR}/doc/b64extract.1)
set(check_page ${PROJECT_BINARY_DIR}/doc/b64extract-check.1)
configure_file(doc/b64extract.1 ${manual_page} @ONLY)
configure_file(doc/b64extract-check.1 ${check_page} @ONLY)
include(GNUInstallDirs)
install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# b64extract-check's page is installed with the check (cmake/check.cmake).
