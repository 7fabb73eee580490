# --- Debian package -----------------------------------------------------------
# `cmake --build BUILD --target deb` (the release preset's, see the README) makes
# BUILD/package/b64extract_VERSION_ARCH.deb with dpkg-deb (package/deb.cmake) from
# the "deb" install component alone: the program, stripped, b64extract-check,
# their manual pages and the changelog gzipped as Debian wants them and the
# copyright file. A plain
# `cmake --install` leaves that component out and installs the page as it is.
# The same sources give the same package: see package/deb.cmake. On Windows: no
# package; scripts/release makes the Windows build's .zip.
find_program(GZIP gzip)
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_ARCHITECTURE dpkg-architecture)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog)
if(WIN32)
  message(STATUS "Target deb not made: the Windows build is released as a .zip")
elseif(GZIP AND DPKG_DEB AND DPKG_ARCHITECTURE AND DPKG_SHLIBDEPS AND DPKG_PARSECHANGELOG)
  # Not build/PRESET/package, where the package goes.
  set(package_files ${PROJECT_BINARY_DIR}/package-files)
  foreach(source ${manual_page} ${check_page} ${PROJECT_SOURCE_DIR}/package/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${package_files}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${package_files}
      COMMAND ${GZIP} -9n -c ${source} > ${package_files}/${name}.gz
      DEPENDS ${source}
      VERBATIM)
    list(APPEND package_gzipped ${package_files}/${name}.gz)
  endforeach()
  add_custom_target(package_files ALL DEPENDS ${package_gzipped})

  install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT deb EXCLUDE_FROM_ALL)
  if(CMAKE_OBJCOPY)
    # strip keeps the compiler's version note; Debian's packages drop it too.
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${PROJECT_NAME}\"
                    COMMAND_ERROR_IS_FATAL ANY)"
      COMPONENT deb EXCLUDE_FROM_ALL)
  endif()
  if(TARGET b64extract-check)
    install(TARGETS b64extract-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
      COMPONENT deb EXCLUDE_FROM_ALL)
    if(CMAKE_OBJCOPY)
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/b64extract-check\"
                      COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT deb EXCLUDE_FROM_ALL)
    endif()
    install(FILES ${package_files}/b64extract-check.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${package_files}/b64extract.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${package_files}/changelog.gz package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT deb EXCLUDE_FROM_ALL)

  # The Debian architecture of the compiler's target (x86_64-linux-gnu: amd64).
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${target_triplet} -q DEB_HOST_ARCH
    OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  # A cross build's C library is not installed for dpkg-shlibdeps to find.
  set(deb_library_dirs "")
  if(CMAKE_CROSSCOMPILING)
    set(deb_library_dirs "${CMAKE_FIND_ROOT_PATH}/lib")
  endif()
  add_custom_target(deb
    COMMAND ${CMAKE_COMMAND}
      -D build_dir=${PROJECT_BINARY_DIR}
      -D changelog=${PROJECT_SOURCE_DIR}/package/changelog
      -D version=${package_version}
      -D architecture=${deb_architecture}
      -D maintainer=${package_maintainer}
      -D static=${B64EXTRACT_STATIC}
      -D library_dirs=${deb_library_dirs}
      -D dpkg_deb=${DPKG_DEB}
      -D dpkg_shlibdeps=${DPKG_SHLIBDEPS}
      -D dpkg_parsechangelog=${DPKG_PARSECHANGELOG}
      -P ${PROJECT_SOURCE_DIR}/package/deb.cmake
    VERBATIM)
  add_dependencies(deb ${PROJECT_NAME} package_files)
  if(TARGET b64extract-check)
    add_dependencies(deb b64extract-check)
  endif()
else()
  message(STATUS "Target deb not made: it needs gzip and dpkg-dev")
endif()
