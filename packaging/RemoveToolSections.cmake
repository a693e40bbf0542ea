# Run by cpack after it has installed (and stripped) the files of a package, before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): takes the compiler's notes (.comment, .note) out of the programs, as
# Debian's dh_strip does; they say only which compiler made them.
file(GLOB_RECURSE tessaloom_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(tessaloom_programs ${tessaloom_files})
list(FILTER tessaloom_programs INCLUDE REGEX "/usr/bin/[^/]+$")
if(NOT tessaloom_programs)
  message(FATAL_ERROR "no programs found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS tessaloom_programs)
  execute_process(
    COMMAND "${CPACK_TESSALOOM_OBJCOPY}" --remove-section=.comment --remove-section=.note
            "${program}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not take the compiler's notes out of ${program}")
  endif()
endforeach()
