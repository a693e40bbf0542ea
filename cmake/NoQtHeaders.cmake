# engine/ and fs/ are plain C++: they must build and run without Qt. Their targets never get
# Qt's include paths, so a Qt include does not compile there; this check also stops the
# configure step with a clear message if a source names one.
function(tessaloom_forbid_qt_headers target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  file(GLOB headers ${source_dir}/*.h)
  foreach(source IN LISTS sources headers)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    file(STRINGS "${source}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt)")
    if(hits)
      message(FATAL_ERROR "${source} includes a Qt header (${hits}); "
                          "${target} must stay free of Qt.")
    endif()
  endforeach()
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^Qt")
      message(FATAL_ERROR "${target} links ${lib}; it must stay free of Qt.")
    endif()
  endforeach()
endfunction()
