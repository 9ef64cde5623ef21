# korvi_embed_page_table(TARGET EXPORT_DIR [QUALITY n]): builds the page table of the web
# export EXPORT_DIR at build time and links it into the executable TARGET, which then defines
# korvi::embedded_page_table(). The streams are pulled in as binary data (.incbin), never as
# an array literal. The table is rebuilt when a file of the export changes, appears or goes
# away (the file list is globbed again on every build), and only then.
function(korvi_embed_page_table target export_dir)
  cmake_parse_arguments(ARG "" "QUALITY" "" ${ARGN})
  # A folder may set KORVI_PAGE_TABLE_QUALITY for all its executables (a large test export
  # builds much faster at a lower Brotli quality).
  if(NOT ARG_QUALITY AND KORVI_PAGE_TABLE_QUALITY)
    set(ARG_QUALITY ${KORVI_PAGE_TABLE_QUALITY})
  elseif(NOT ARG_QUALITY)
    set(ARG_QUALITY 11)
  endif()
  get_filename_component(export_dir "${export_dir}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${export_dir}")
    message(WARNING "The web export ${export_dir} of ${target} is not a folder; building ${target} will fail")
  endif()
  file(GLOB_RECURSE export_files LIST_DIRECTORIES false FOLLOW_SYMLINKS CONFIGURE_DEPENDS "${export_dir}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/page_table/${target}")
  add_custom_command(
    OUTPUT "${out}/page_table.cpp" "${out}/page_streams.bin"
    COMMAND korvi_page_table_builder "${export_dir}" "${out}" --quality ${ARG_QUALITY}
    DEPENDS korvi_page_table_builder ${export_files}
    COMMENT "Building the page table of ${target} from ${export_dir}"
    VERBATIM)
  # Compiled on its own in a unity build too, so that its object keeps depending on the streams.
  set_source_files_properties("${out}/page_table.cpp" PROPERTIES OBJECT_DEPENDS "${out}/page_streams.bin"
                              SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${out}/page_table.cpp")
endfunction()
