# Embedding a web export as the page table of an executable.

# The Brotli quality of every page table: 11 for a release; 1 builds a large export in
# seconds while developing (cmake -DKORVI_PAGE_TABLE_QUALITY=1).
set(KORVI_PAGE_TABLE_QUALITY 11 CACHE STRING "Brotli quality of the embedded page tables, 0-11 (1 builds fast while developing)")
if(NOT KORVI_PAGE_TABLE_QUALITY MATCHES "^([0-9]|1[01])$")
  message(FATAL_ERROR "KORVI_PAGE_TABLE_QUALITY is \"${KORVI_PAGE_TABLE_QUALITY}\": set it to a Brotli quality from 0 to 11")
endif()

# korvi_web_export_problem(VAR DIR): sets VAR to what keeps DIR from being a web export the host
# can start on, or to an empty text. The window opens the start page "/ko/login", which is
# served from ko/login, ko/login.html or ko/login/index.html, else from the root index.html.
function(korvi_web_export_problem var dir)
  set(problem "")
  if(dir STREQUAL "")
    set(problem "is empty: it names no folder")
  elseif(NOT EXISTS "${dir}")
    set(problem "does not exist")
  elseif(NOT IS_DIRECTORY "${dir}")
    set(problem "is a file, not a folder")
  else()
    set(problem "holds neither the start page ko/login (ko/login.html or ko/login/index.html) nor a root index.html")
    foreach(page ko/login ko/login.html ko/login/index.html index.html)
      if(EXISTS "${dir}/${page}" AND NOT IS_DIRECTORY "${dir}/${page}")
        set(problem "")
        break()
      endif()
    endforeach()
  endif()
  set(${var} "${problem}" PARENT_SCOPE)
endfunction()

# korvi_embed_page_table(TARGET EXPORT_DIR [QUALITY n] [REFERENCES_MUST_RESOLVE]): builds the
# page table of the web export EXPORT_DIR at build time and links it into the executable
# TARGET, which then defines korvi::embedded_page_table(). The streams are pulled in as binary
# data (.incbin), never as an array literal. A reference of a page that reaches no file of the
# export is a warning; REFERENCES_MUST_RESOLVE makes it stop the build (for exports made here).
#
# Every build first runs korvi_export_digest over the export's names and contents; it rewrites
# the stamp file only when the digest changed, and the table depends on that stamp alone. So
# the table is rebuilt when a file changes, appears or goes away, whatever its time stamp (a
# `cp -a` keeps an older one), and only then: the stamp step is declared as its byproduct, so
# ninja sees the stamp unchanged (restat) and runs nothing after it. No list of the export's
# files reaches CMake or ninja, so any file name is embedded (a ";" or "$" included).
function(korvi_embed_page_table target export_dir)
  cmake_parse_arguments(ARG "REFERENCES_MUST_RESOLVE" "QUALITY" "" ${ARGN})
  # A folder may set KORVI_PAGE_TABLE_QUALITY for all its executables (a large test export
  # builds much faster at a lower Brotli quality).
  if(NOT DEFINED ARG_QUALITY)
    set(ARG_QUALITY ${KORVI_PAGE_TABLE_QUALITY})
  endif()
  get_filename_component(export_dir "${export_dir}" ABSOLUTE)
  korvi_web_export_problem(problem "${export_dir}")
  if(problem)
    message(FATAL_ERROR "The web export of ${target}, ${export_dir}, ${problem}")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/page_table/${target}")
  set(stamp "${out}/export.digest")
  set(strict "")
  if(ARG_REFERENCES_MUST_RESOLVE)
    set(strict --references-must-resolve)
  endif()
  add_custom_target(${target}_export_digest
    COMMAND korvi_export_digest "${export_dir}" "${stamp}"
    BYPRODUCTS "${stamp}"
    COMMENT "Checking the web export of ${target} for changes"
    VERBATIM)
  add_custom_command(
    OUTPUT "${out}/page_table.cpp" "${out}/page_streams.bin"
    COMMAND korvi_page_table_builder "${export_dir}" "${out}" --quality ${ARG_QUALITY} ${strict}
    DEPENDS korvi_page_table_builder "${stamp}"
    COMMENT "Building the page table of ${target} from ${export_dir}"
    VERBATIM)
  add_dependencies(${target} ${target}_export_digest)
  # Compiled on its own in a unity build too, so that its object keeps depending on the streams.
  set_source_files_properties("${out}/page_table.cpp" PROPERTIES OBJECT_DEPENDS "${out}/page_streams.bin"
                              SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${out}/page_table.cpp")
endfunction()
