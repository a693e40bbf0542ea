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
# Inside engine/ the files stand in tiers, bottom to top. A file may include the engine headers
# of its own tier and of the tiers below it, never of a tier above:
#
#   tier      files (by name, without extension)
#   bytes     the format module (wave_format, sample_codec), the header reader (wave_header),
#             byte access (byte_file and its parts: file_access, byte_source, file_mapping,
#             replacing_output), the sentences of a mix (mix_text) and the helpers below
#             everything (bus_guard, helper_thread, sound_libraries)
#   inputs    what every mix shares: its types (mix_types, step_reporter), its inputs
#             (mix_source), libsndfile's files (sound_file), channels and rates (channel_rate),
#             and the waveform of an input (waveform)
#   frame     the run frame of every mix (mix_frame)
#   kernels   the word mix (word_mix, its kernel word_kernel, its inputs word_input) and the
#             converted mix (convert, and its parts: what it is asked for, convert_options and
#             output_container; what it sees in a file, sound_info and model_layout; where
#             an input lands, placement; the level rules, level_rules; its reading and writing,
#             converted_reader and converted_writers)
#   dispatch  the mix that chooses the kernel (merge_wave), and the words that describe a
#             file's format for every front end (describe_format)
#
# Every file of engine/ must stand in a tier; a tier may name files this tree does not hold.
# Besides, no includes go round in a circle: module A (a.h and a.cpp) including module B, which
# includes A again through any number of others. That is checked in the layers listed in
# TESSALOOM_CIRCLE_FREE_LAYERS.
#
# A new rule about which layer or tier may use what goes into these tables, nowhere else.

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
set(TESSALOOM_ENGINE_TIERS bytes inputs frame kernels dispatch)
set(TESSALOOM_ENGINE_TIER_bytes
    wave_format sample_codec wave_header byte_file file_access file_access_platform byte_source
    file_mapping replacing_output mix_text bus_guard helper_thread sound_libraries)
set(TESSALOOM_ENGINE_TIER_inputs mix_types step_reporter mix_source sound_file channel_rate
    waveform)
set(TESSALOOM_ENGINE_TIER_frame mix_frame)
set(TESSALOOM_ENGINE_TIER_kernels word_mix word_kernel word_input convert convert_options
    output_container sound_info model_layout placement level_rules converted_reader
    converted_writers sample_mixing)
set(TESSALOOM_ENGINE_TIER_dispatch merge_wave describe_format)
# ui/ joins once ui/preview/preview_form and preview_window no longer include each other.
set(TESSALOOM_CIRCLE_FREE_LAYERS fs engine batch app cli ui tools)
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

# The tier of engine file `name` (without folder and extension), as a number from 0 at the bottom;
# -1 when no tier names it.
function(_tessaloom_engine_tier name out_var)
  set(number 0)
  foreach(tier IN LISTS TESSALOOM_ENGINE_TIERS)
    if(name IN_LIST TESSALOOM_ENGINE_TIER_${tier})
      set(${out_var} ${number} PARENT_SCOPE)
      return()
    endif()
    math(EXPR number "${number} + 1")
  endforeach()
  set(${out_var} -1 PARENT_SCOPE)
endfunction()

# Appends to `out_var` one line per include of engine file `file` that reaches a tier above its
# own, or one line when the file stands in no tier.
function(_tessaloom_check_engine_tiers file out_var)
  set(problems "${${out_var}}")
  file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
  get_filename_component(name "${file}" NAME_WE)
  _tessaloom_engine_tier(${name} own)
  if(own EQUAL -1)
    list(APPEND problems
         "${shown}: stands in no tier of engine/ (name \"${name}\" in one of the TESSALOOM_ENGINE_TIER_ lists)")
    set(${out_var} "${problems}" PARENT_SCOPE)
    return()
  endif()
  list(GET TESSALOOM_ENGINE_TIERS ${own} own_tier)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"engine/")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"engine/([^\"/]+)\\.[a-z]+\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    _tessaloom_engine_tier(${header} theirs)
    if(theirs GREATER own)
      list(GET TESSALOOM_ENGINE_TIERS ${theirs} their_tier)
      string(STRIP "${line}" line)
      list(APPEND problems "${shown}: ${line}: engine tier \"${own_tier}\" may not include tier \"${their_tier}\" above it")
    endif()
  endforeach()
  set(${out_var} "${problems}" PARENT_SCOPE)
endfunction()

# Appends to `out_var` one line per circle of includes among the modules of `files` (a module:
# the files of one folder and name, a.h and a.cpp), naming the modules that stand in it. The
# modules that include nothing still waiting are taken away until none is left; what cannot be
# taken away goes round in a circle.
function(_tessaloom_check_circles files out_var)
  set(problems "${${out_var}}")
  set(modules "")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${file}")
    string(REGEX REPLACE "\\.[^./]+$" "" module "${relative}")
    if(NOT module IN_LIST modules)
      list(APPEND modules "${module}")
      set(_uses_${module} "")
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"([^\"]+)\"" AND EXISTS "${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1}")
        string(REGEX REPLACE "\\.[^./]+$" "" used "${CMAKE_MATCH_1}")
        if(NOT used STREQUAL module)
          list(APPEND _uses_${module} "${used}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(left ${modules})
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    set(still "")
    foreach(module IN LISTS left)
      set(waits FALSE)
      foreach(used IN LISTS _uses_${module})
        if(DEFINED _uses_${used} AND NOT _gone_${used})
          set(waits TRUE)
          break()
        endif()
      endforeach()
      if(waits)
        list(APPEND still "${module}")
      else()
        set(_gone_${module} TRUE)
        set(changed TRUE)
      endif()
    endforeach()
    set(left ${still})
  endwhile()
  if(left)
    # Every module left includes another one left: follow the includes until one comes back.
    list(GET left 0 module)
    set(path "")
    while(NOT module IN_LIST path)
      list(APPEND path "${module}")
      foreach(used IN LISTS _uses_${module})
        if(used IN_LIST left)
          set(module "${used}")
          break()
        endif()
      endforeach()
    endwhile()
    list(FIND path "${module}" start)
    list(SUBLIST path ${start} -1 circle)
    list(APPEND circle "${module}")
    list(JOIN circle " -> " text)
    list(APPEND problems "includes go round in a circle: ${text}")
  endif()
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
      if(layer STREQUAL "engine")
        _tessaloom_check_engine_tiers("${file}" problems)
      endif()
    endforeach()
    if(layer IN_LIST TESSALOOM_CIRCLE_FREE_LAYERS)
      _tessaloom_check_circles("${files}" problems)
    endif()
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
