# CLI11 for the Windows cross build: Debian's header-only CLI11 (libcli11-dev). Its own config
# file would put all of /usr/include on the cross compiler's include path, where the Linux C
# library's headers would shadow MinGW's; this one offers the CLI folder alone.
set(tessaloom_cli11_headers /usr/include/CLI)
if(NOT EXISTS ${tessaloom_cli11_headers}/CLI.hpp)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "CLI11's headers are not in ${tessaloom_cli11_headers} (libcli11-dev)")
  return()
endif()
set(tessaloom_cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${tessaloom_cli11_include})
file(CREATE_LINK ${tessaloom_cli11_headers} ${tessaloom_cli11_include}/CLI SYMBOLIC)
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${tessaloom_cli11_include})
endif()
set(CLI11_FOUND TRUE)
