# Makes build_dir/package/b64extract_VERSION_ARCH.deb from the "deb" install
# component; run by the build's deb target (see CMakeLists.txt), which passes
# the variables read below. The same sources give the same bytes, whoever builds
# them, wherever and whenever:
# - every time stamp is SOURCE_DATE_EPOCH when it is set, else the date of the
#   top entry of package/changelog;
# - every mode is set here (folders and the program 755, other files 644), not
#   left to the umask;
# - dpkg-deb stores root as the owner, sorts the members and takes its time
#   stamps from SOURCE_DATE_EPOCH; gzip output does not depend on the machine.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND ${dpkg_parsechangelog} -l ${changelog} -S Timestamp
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
endif()

# cross_libc_symbols(): gives dpkg-shlibdeps a symbols file for the cross C
# library, which comes with a shlibs file alone: that asks for the version of the
# whole library (libc6 (>= 2.36)), where the libc6 package of the target itself
# has a symbols file, from which a native build gets the version of the newest
# symbol it uses (libc6 (>= 2.34)). The file is made from the library's own
# symbols by glibc-symbols.awk, and put in a package folder of shlibdeps_dir with
# a copy of the library, where dpkg-shlibdeps looks first: so the dependency is
# the one a native build computes. Libraries of the program that are not the C
# library's (libgcc_s) keep their own packages' symbols files.
function(cross_libc_symbols)
  find_program(readelf readelf REQUIRED)
  find_program(awk awk REQUIRED)
  # This machine's own libc6, named with its architecture in case another one's
  # is installed beside it.
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE native_architecture OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-query --control-path libc6:${native_architecture} symbols
    OUTPUT_VARIABLE native_symbols OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${readelf} -d ${program}
    OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
  set(package_dir ${shlibdeps_dir}/debian/libc6)
  set(symbols "")
  foreach(entry ${needed})
    string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" soname "${entry}")
    foreach(dir ${library_dirs})
      if(NOT EXISTS ${dir}/${soname})
        continue()
      endif()
      # The C library's package, libc6-ARCH-cross; not libgcc_s, although it
      # has symbols of version GLIBC_2.0 too.
      execute_process(COMMAND dpkg-query -S ${dir}/${soname}
        OUTPUT_VARIABLE owner ERROR_QUIET)
      if(owner MATCHES "^libc6-${architecture}-cross: ")
        execute_process(COMMAND ${readelf} -W --dyn-syms ${dir}/${soname}
          COMMAND ${awk} -f ${CMAKE_CURRENT_LIST_DIR}/glibc-symbols.awk ${native_symbols} -
          OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
        string(APPEND symbols "${soname} libc6 #MINVER#\n${entries}")
        # A copy, not a link: dpkg-shlibdeps would follow a link to the cross
        # package and its shlibs file.
        file(MAKE_DIRECTORY ${package_dir}${dir})
        file(COPY_FILE ${dir}/${soname} ${package_dir}${dir}/${soname})
      endif()
      break()
    endforeach()
  endforeach()
  if(NOT symbols)
    message(FATAL_ERROR "${program} needs none of the C library's objects in ${library_dirs}")
  endif()
  file(WRITE ${package_dir}/DEBIAN/symbols "${symbols}")
endfunction()

set(root ${build_dir}/package-root)
set(output ${build_dir}/package/b64extract_${version}_${architecture}.deb)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/DEBIAN ${build_dir}/package)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
          ${CMAKE_COMMAND} --install ${build_dir} --component deb --prefix /usr --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# What the programs need: the versions of the libraries it links, by
# dpkg-shlibdeps, which reads a debian/control of its own. A cross build's
# libraries come with this machine's cross packages, which name them with their
# architecture (libc6:arm64, libgcc-s1-armhf-cross): within the package of that
# architecture the name alone is meant (libc6, libgcc-s1).
set(program ${root}/usr/bin/b64extract)
set(depends_field "")
if(NOT static)
  set(shlibdeps_dir ${build_dir}/package-shlibdeps)
  file(REMOVE_RECURSE ${shlibdeps_dir})
  file(WRITE ${shlibdeps_dir}/debian/control "Source: b64extract\n\nPackage: b64extract\nArchitecture: any\n")
  set(library_options "")
  foreach(dir ${library_dirs})
    list(APPEND library_options -l${dir})
  endforeach()
  if(library_dirs)
    cross_libc_symbols()
  endif()
  # And b64extract-check's, where the build has it (GMime, linked dynamically).
  set(executables -e ${program})
  if(EXISTS ${root}/usr/bin/b64extract-check)
    list(APPEND executables -e ${root}/usr/bin/b64extract-check)
  endif()
  execute_process(COMMAND ${dpkg_shlibdeps} -O ${executables} ${library_options}
    WORKING_DIRECTORY ${shlibdeps_dir}
    OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE shlibdeps_errors COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${shlibdeps_dir})
  string(REGEX REPLACE "^shlibs:Depends=" "" depends "${depends}")
  string(REGEX REPLACE "(:${architecture}|-${architecture}-cross)( |,|$)" "\\2" depends "${depends}")
  if(NOT depends)
    message(FATAL_ERROR "dpkg-shlibdeps found no dependency of ${program}: ${shlibdeps_errors}")
  endif()
  set(depends_field "Depends: ${depends}\n")
endif()

# Modes, and Installed-Size as dpkg-gencontrol counts it: each file's size in
# KiB rounded up, and 1 for each folder.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
list(SORT entries)
set(installed_size 0)
set(md5sums "")
foreach(entry ${entries})
  if(entry MATCHES "^DEBIAN(/|$)")
    continue()
  endif()
  if(IS_DIRECTORY ${root}/${entry})
    file(CHMOD ${root}/${entry} PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    math(EXPR installed_size "${installed_size} + 1")
    continue()
  endif()
  if(entry MATCHES "^usr/bin/")
    file(CHMOD ${root}/${entry} PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${root}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  file(SIZE ${root}/${entry} size)
  math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
  file(MD5 ${root}/${entry} md5)
  string(APPEND md5sums "${md5}  ${entry}\n")
endforeach()
file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/control.in ${root}/DEBIAN/control @ONLY)
file(CHMOD ${root} ${root}/DEBIAN PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# dpkg-deb sets no time in the files' tar entries it does not clamp to the epoch;
# the files' own times are set too, so that nothing depends on that.
execute_process(COMMAND find ${root} -exec touch -h -d @${epoch} {} +
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
          ${dpkg_deb} --root-owner-group -Zgzip -z9 --build ${root} ${output}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Package: ${output}")
