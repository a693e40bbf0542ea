# The layers of the program and what each one may use. Every library exports the whole source
# root, so the compiler alone would let any folder include any other; this check stops the
# configure step instead, with the file and the include or link at fault.
#
#   layer   may include                    may link (program)   Qt
#   fs      fs/                            -                    none
#   engine  engine/ fs/                    fs                   none
#   batch   batch/ engine/ fs/             engine fs            none
#   app     app/ fs/                       fs                   Core
#   cli     cli/ batch/ engine/ fs/        batch engine fs      none
#   ui      ui/ app/ batch/ engine/ fs/    app batch engine fs  any
#   tools   tools/ ui/ app/ batch/ engine/ fs/  ui app batch engine fs  any
#
# tests/, bench/ and fuzz/ may use every layer and are not checked. A layer without Qt may not
# include a Qt header (<QString>, <QtCore/...>); a layer with some of Qt may include the headers
# of those modules only (<QtGui/...> is refused in app/; a bare <QColor> does not compile there,
# as app/ gets only Qt Core's include folders). Third-party libraries are not policed here.
#
# A new rule about which layer may use what goes into this table, nowhere else.

set(TESSALOOM_LAYERS fs engine batch app cli ui tools)
set(TESSALOOM_LAYER_fs_USES fs)
set(TESSALOOM_LAYER_engine_USES engine fs)
set(TESSALOOM_LAYER_batch_USES batch engine fs)
set(TESSALOOM_LAYER_app_USES app fs)
set(TESSALOOM_LAYER_cli_USES cli batch engine fs)
set(TESSALOOM_LAYER_ui_USES ui app batch engine fs)
set(TESSALOOM_LAYER_tools_USES tools ui app batch engine fs)
set(TESSALOOM_LAYER_fs_QT "")
set(TESSALOOM_LAYER_engine_QT "")
set(TESSALOOM_LAYER_batch_QT "")
set(TESSALOOM_LAYER_app_QT Core)
set(TESSALOOM_LAYER_cli_QT "")
set(TESSALOOM_LAYER_ui_QT ALL)
set(TESSALOOM_LAYER_tools_QT ALL)
# Top folders of the source root that an include may name.
set(TESSALOOM_SOURCE_FOLDERS fs engine batch app cli ui tools tests bench fuzz)

# Appends to `out_var` one line per include of `file` that layer `layer` may not have.
function(_tessaloom_check_includes layer file out_var)
  set(problems "${${out_var}}")
  set(uses ${TESSALOOM_LAYER_${layer}_USES})
  set(qt ${TESSALOOM_LAYER_${layer}_QT})
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    set(why "")
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      set(why "climbs out of its folder with \"..\"")
    elseif(quote STREQUAL "\"" AND header MATCHES "^([^/]+)/")
      set(folder "${CMAKE_MATCH_1}")
      if(folder IN_LIST TESSALOOM_SOURCE_FOLDERS AND NOT folder IN_LIST uses)
        list(JOIN uses "/ " allowed)
        set(why "${layer}/ may include ${allowed}/ only")
      endif()
    elseif(quote STREQUAL "<" AND header MATCHES "^(Q[A-Za-z]|qt|q[a-z]+\\.h$)")
      if(NOT qt)
        set(why "${layer}/ must stay free of Qt")
      elseif(NOT qt STREQUAL "ALL" AND header MATCHES "^Qt([A-Za-z]+)/")
        if(NOT CMAKE_MATCH_1 IN_LIST qt)
          set(why "${layer}/ may use Qt ${qt} only")
        endif()
      endif()
    endif()
    if(why)
      string(STRIP "${line}" line)
      list(APPEND problems "${shown}: ${line}: ${why}")
    endif()
  endforeach()
  set(${out_var} "${problems}" PARENT_SCOPE)
endfunction()

# Appends to `out_var` one line per library that `target` of layer `layer` may not link.
function(_tessaloom_check_links layer target out_var)
  set(problems "${${out_var}}")
  set(uses ${TESSALOOM_LAYER_${layer}_USES})
  set(qt ${TESSALOOM_LAYER_${layer}_QT})
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs)
    set(libs "")
  endif()
  foreach(lib IN LISTS libs)
    # $<LINK_ONLY:x> and the like name the library last.
    string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" lib "${lib}")
    set(why "")
    if(lib MATCHES "^Qt6?::(.+)$")
      set(module "${CMAKE_MATCH_1}")
      if(NOT qt)
        set(why "${layer}/ must stay free of Qt")
      elseif(NOT qt STREQUAL "ALL" AND NOT module IN_LIST qt)
        set(why "${layer}/ may use Qt ${qt} only")
      endif()
    elseif(TARGET "${lib}")
      get_property(lib_layer GLOBAL PROPERTY TESSALOOM_LAYER_OF_${lib})
      if(lib_layer AND NOT lib_layer IN_LIST uses)
        list(JOIN uses ", " allowed)
        set(why "${layer}/ may use ${allowed} only")
      endif()
    endif()
    if(why)
      list(APPEND problems "${target} links ${lib}: ${why}")
    endif()
  endforeach()
  set(${out_var} "${problems}" PARENT_SCOPE)
endfunction()

# Checks every source file of every layer folder and every target those folders define. Called
# once, after the last add_subdirectory(), so that every link is known.
function(tessaloom_check_layers)
  set(problems "")
  # Layers this build leaves out (the Windows build has no Qt) are checked by the full build.
  get_property(added DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  set(layers "")
  foreach(layer IN LISTS TESSALOOM_LAYERS)
    if("${CMAKE_SOURCE_DIR}/${layer}" IN_LIST added)
      list(APPEND layers ${layer})
    endif()
  endforeach()
  # Which layer each target belongs to: the folder that defines it.
  foreach(layer IN LISTS layers)
    get_property(targets DIRECTORY "${CMAKE_SOURCE_DIR}/${layer}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      set_property(GLOBAL PROPERTY TESSALOOM_LAYER_OF_${target} ${layer})
    endforeach()
    set(TARGETS_${layer} ${targets})
  endforeach()
  foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files "${CMAKE_SOURCE_DIR}/${layer}/*.h" "${CMAKE_SOURCE_DIR}/${layer}/*.hpp"
         "${CMAKE_SOURCE_DIR}/${layer}/*.cpp" "${CMAKE_SOURCE_DIR}/${layer}/*.cc")
    foreach(file IN LISTS files)
      _tessaloom_check_includes(${layer} "${file}" problems)
    endforeach()
    foreach(target IN LISTS TARGETS_${layer})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "UTILITY")
        _tessaloom_check_links(${layer} ${target} problems)
      endif()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Layer check (cmake/Layers.cmake) failed:\n  ${text}\n")
  endif()
endfunction()
