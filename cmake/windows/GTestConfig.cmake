# GoogleTest for the Windows cross build: built by this build from Debian's source package
# (googletest, /usr/src/googletest), as Debian ships no Windows libraries of it.
set(tessaloom_googletest_source /usr/src/googletest)
if(NOT EXISTS ${tessaloom_googletest_source}/CMakeLists.txt)
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE "GoogleTest's sources are not in ${tessaloom_googletest_source} (googletest)")
  return()
endif()
if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${tessaloom_googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Our -Wall -Wextra (and -Werror in the test lane) are for our code, not GoogleTest's.
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
endif()
set(GTest_FOUND TRUE)
