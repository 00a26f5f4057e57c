# Helpers that build one static library per folder of src/ and link them as a group
# (the folders call one another in both directions, as the game's modules do).
set_property(GLOBAL PROPERTY VT_ENGINE_LIBS "")

# The engine's files compile in batches of eight per folder: the headers a folder's files share
# are parsed once per batch instead of once per file (a third of the build's time on two cores).
# A file whose file-local names (unnamed namespace, statics) clash with a neighbour's in its batch
# compiles alone: it is listed here, relative to src/.
option(VT_UNITY_ENGINE "Compile the engine's files in batches of eight" ON)
set(VT_ENGINE_UNBATCHED
    app/net_probe.cpp battle/cpu_defence.cpp battle/gauges.cpp menu/key_setting.cpp menu/pause_menu.cpp
    menu/training_hooks.cpp menu/training_menu.cpp online/match_steps.cpp online/networker.cpp
    scene/call_overlays.cpp scene/chara_select.cpp scene/game_modes.cpp scene/ko_winner_calls.cpp
    scene/next_stage_map.cpp scene/select_screen_parts.cpp scene/stage_anim.cpp scene/stage_select.cpp
    scene/vs_presentation.cpp battle/system_commands.cpp online/select_sync.cpp scene/ranking_screen.cpp
    netmode/ranking_row_reads.cpp)

function(vt_add_folder_library folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${folder}/*.c")
  if(NOT srcs)
    return()
  endif()
  set(name "vt_${folder}")
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${VT_UNITY_ENGINE} UNITY_BUILD_BATCH_SIZE 8)
  foreach(file IN LISTS VT_ENGINE_UNBATCHED)
    if(file MATCHES "^${folder}/")
      set_source_files_properties("${PROJECT_SOURCE_DIR}/src/${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC vt_external)
  if(VT_SHARED_ENGINE)
    # Its objects also go into the shared engine (vt_add_shared_engine). Calls between the
    # engine's own functions stay direct and inlinable, as in the game's static link. Only the
    # engine's libraries are built so: the test programs keep the flags their precompiled header
    # was made with.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  endif()
  set_property(GLOBAL APPEND PROPERTY VT_ENGINE_LIBS ${name})
endfunction()

# Links every engine library (as one rescanned group) into a target. With SHARED, and when
# VT_SHARED_ENGINE is on, the target links the engine as the one shared library vt_engine instead:
# the test and fuzz programs do, about eighty programs that would otherwise each carry a copy of
# the whole engine (over 150 MB apiece in the sanitizer build, where they filled a CI machine's
# disk) and spend most of their link time writing it.
function(vt_link_engine target)
  cmake_parse_arguments(arg "SHARED" "" "" ${ARGN})
  if(arg_SHARED AND VT_SHARED_ENGINE)
    target_link_libraries(${target} PRIVATE vt_engine vt_external)
  else()
    get_property(libs GLOBAL PROPERTY VT_ENGINE_LIBS)
    string(REPLACE ";" "," joined "${libs}")
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>" vt_external)
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()

# The shared engine: every object of every engine library, once the folders are added.
function(vt_add_shared_engine)
  if(NOT VT_SHARED_ENGINE)
    return()
  endif()
  get_property(libs GLOBAL PROPERTY VT_ENGINE_LIBS)
  string(REPLACE ";" "," joined "${libs}")
  add_library(vt_engine SHARED "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  target_link_libraries(vt_engine PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${joined}>" PUBLIC vt_external)
  target_include_directories(vt_engine PUBLIC "${PROJECT_SOURCE_DIR}/src")
endfunction()
