# Unity builds (KORVI_UNITY_BUILD): each target's sources are compiled in batches, one
# translation unit per batch, so the heavy headers are parsed and their templates instantiated
# once per batch instead of once per file.
if(NOT KORVI_UNITY_BUILD)
  return()
endif()
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
# Splits a batch whose files clash when compiled together (see the script).
list(PREPEND CMAKE_CXX_COMPILER_LAUNCHER bash "${CMAKE_CURRENT_LIST_DIR}/unity-compile.sh")

# korvi_unity_keep_shared_sources_apart(): a source compiled into two targets (utf8_text.cpp
# is in the framework and in the page-table builder) stays a file of its own in each. In a batch
# its definitions would come along whenever the linker takes the batch for another symbol, and
# clash with the other target's copy; on its own it is taken only when needed, as without batches.
function(korvi_unity_keep_shared_sources_apart)
  set(dirs "${PROJECT_SOURCE_DIR}")
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    get_property(dir_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${dir_targets})
  endwhile()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      string(MAKE_C_IDENTIFIER "${source}" key)
      if(DEFINED owners_${key})
        list(APPEND shared "${source}")
      endif()
      list(APPEND owners_${key} ${target})
    endforeach()
  endforeach()
  if(NOT shared)
    return()
  endif()
  list(REMOVE_DUPLICATES shared)
  foreach(source IN LISTS shared)
    string(MAKE_C_IDENTIFIER "${source}" key)
    set_source_files_properties("${source}" TARGET_DIRECTORY ${owners_${key}}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
