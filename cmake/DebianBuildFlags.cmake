# Debian's build flags for every target: what `dpkg-buildflags` gives with every hardening feature
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all): _FORTIFY_SOURCE, the stack protector, stack clash and
# control-flow protection, a read-only relocation table bound at start (relro, bind-now), and
# -ffile-prefix-map so that the source folder is not written into the programs. The build type
# keeps deciding the optimisation and the debug information (dpkg's -O2 and -g are dropped; the
# package is built RelWithDebInfo, which is -O2 -g). The build folder is mapped to "." too, so
# two builds of one commit in two folders give the same bytes.
#
# On by default where dpkg-buildflags exists; off in the sanitizer and fuzzing builds (they bring
# their own instrumentation) and in the Windows cross build. Fortification needs an optimised
# build: a Debug build gets the rest only.
find_program(TESSALOOM_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TESSALOOM_DPKG_BUILDFLAGS)
if(TESSALOOM_DPKG_BUILDFLAGS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT TESSALOOM_SANITIZE
   AND NOT TESSALOOM_FUZZ)
  set(tessaloom_debian_flags_default ON)
else()
  set(tessaloom_debian_flags_default OFF)
endif()
option(TESSALOOM_DEBIAN_FLAGS "Build with dpkg-buildflags' hardening and path-mapping flags"
       ${tessaloom_debian_flags_default})

if(TESSALOOM_DEBIAN_FLAGS)
  if(NOT TESSALOOM_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "TESSALOOM_DEBIAN_FLAGS needs dpkg-buildflags (package dpkg-dev)")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # Run in the source folder: the file-prefix map dpkg-buildflags writes is of its working folder.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TESSALOOM_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
    set(tessaloom_debian_${kind} ${flags})
  endforeach()
  set(fortify ${tessaloom_debian_CPPFLAGS})
  list(FILTER fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
  list(FILTER tessaloom_debian_CPPFLAGS EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  add_compile_options(${tessaloom_debian_CPPFLAGS} ${tessaloom_debian_CXXFLAGS}
                      "$<$<NOT:$<CONFIG:Debug>>:${fortify}>"
                      # The last map that matches wins: the build folder may lie in the source.
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  add_link_options(${tessaloom_debian_LDFLAGS})
  message(STATUS "Debian build flags: ${tessaloom_debian_CPPFLAGS} ${tessaloom_debian_CXXFLAGS} "
                 "${fortify} (not in Debug); linking: ${tessaloom_debian_LDFLAGS}")
endif()
