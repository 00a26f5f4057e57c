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

# The standard headers most of the engine's files include: four fifths of what a batch of them
# hands the compiler (about 70,000 lines before the batch's own code). The engine's libraries
# compile them once, into a precompiled header. (The programs beside the engine do not use one:
# the data builder's and the benchmarks' files, built with it, gave false -Warray-bounds
# warnings inside the standard library, and the small fuzz targets spent longer loading it than
# it saved them.)
set(VT_STD_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
    <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread>
    <unordered_map> <utility> <vector>)
option(VT_STD_PCH "Precompile the common standard headers for the engine's libraries" ON)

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
  # The first engine library compiles the standard headers once; the others, built with the
  # same flags, reuse it. The state hash's AVX2 file has flags of its own and reads them itself.
  if(VT_STD_PCH)
    get_property(pch_owner GLOBAL PROPERTY VT_ENGINE_PCH_OWNER)
    if(pch_owner)
      target_precompile_headers(${name} REUSE_FROM ${pch_owner})
    else()
      target_precompile_headers(${name} PRIVATE ${VT_STD_PCH_HEADERS})
      set_property(GLOBAL PROPERTY VT_ENGINE_PCH_OWNER ${name})
    endif()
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
