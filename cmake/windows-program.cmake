# The Windows program's resources, compiled by the toolchain's windres: the
# application manifest (platform/windows/b64extract.manifest) that makes the
# program long-path aware and never asks for elevation. windres writes no time
# into what it makes, so the .exe stays the same for the same sources.
enable_language(RC)
target_sources(${PROJECT_NAME} PRIVATE platform/windows/b64extract.rc)
# The manifest is read by windres through the include path: the sources' root.
target_include_directories(${PROJECT_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
set_property(SOURCE platform/windows/b64extract.rc APPEND PROPERTY
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/platform/windows/b64extract.manifest)
# Its test: Windows refuses a program with a broken manifest, and Wine does not.
if(BUILD_TESTING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME windows_manifest
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/windows/manifest_check.py
            $<TARGET_FILE:${PROJECT_NAME}> ${PROJECT_SOURCE_DIR}/platform/windows/b64extract.manifest
            ${CMAKE_OBJDUMP})
endif()
