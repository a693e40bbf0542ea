# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
#
# Every time in a package (its files, its control and data archives) is the time of the commit it
# is made from, given to CPack as SOURCE_DATE_EPOCH (reproducible-builds.org's variable), so that
# two builds of one commit give the same bytes. A SOURCE_DATE_EPOCH already in the environment is
# kept; outside a git checkout the time of packaging is used, as CPack does without one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C "${CPACK_TESSALOOM_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE tessaloom_commit_time
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE tessaloom_git_status
    ERROR_QUIET)
  if(tessaloom_git_status EQUAL 0 AND tessaloom_commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${tessaloom_commit_time})
  else()
    message(WARNING "${CPACK_TESSALOOM_SOURCE_DIR} is not a git checkout: the package's file "
                    "times are the time of packaging (set SOURCE_DATE_EPOCH to fix them)")
  endif()
endif()
