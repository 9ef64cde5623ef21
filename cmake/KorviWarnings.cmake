# Warning and sanitizer flags shared by every target of the project.
add_library(korvi_warnings INTERFACE)
target_compile_options(korvi_warnings INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                       $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
if(KORVI_WERROR)
  target_compile_options(korvi_warnings INTERFACE -Werror)
endif()

if(KORVI_SANITIZE)
  add_compile_options(-fsanitize=${KORVI_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KORVI_SANITIZE})
  # GCC 12 reports false maybe-uninitialized warnings inside the standard library (std::regex,
  # std::function) once sanitizer instrumentation changes inlining.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  if(KORVI_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# korvi_add_subdirectories(DIR): adds every direct child of DIR that has a CMakeLists.txt,
# so each area of the code owns its own build file.
function(korvi_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# korvi_embed_text(TARGET NAME FILE): compiles FILE into TARGET as `extern const char NAME[]`.
function(korvi_embed_text target name file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DNAME=${name}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
    DEPENDS "${abs}" "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# korvi_add_gtest(NAME SOURCES <files> [LIBS <targets>] [LABELS <labels>]): one GoogleTest
# program, its cases registered with CTest under the given labels (unit, integration, tsan).
function(korvi_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock korvi_warnings)
  target_compile_definitions(${name} PRIVATE KORVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KORVI_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 TEST_LIST ${name}_TESTS)
  # The labels are set once the cases are known: a list of several labels does not survive
  # the layers of gtest_discover_tests' PROPERTIES intact.
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_file}"
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
  # The sanitizer builds compile only what their tests need: korvi_tsan_tests for the
  # ThreadSanitizer build (label tsan), korvi_unit_integration_tests for the other one.
  foreach(label tsan unit integration)
    if(label IN_LIST ARG_LABELS)
      set(group korvi_tsan_tests)
      if(NOT label STREQUAL "tsan")
        set(group korvi_unit_integration_tests)
      endif()
      if(NOT TARGET ${group})
        add_custom_target(${group})
      endif()
      add_dependencies(${group} ${name})
    endif()
  endforeach()
endfunction()

# korvi_add_fuzzer(NAME SOURCES <files> [LIBS <targets>]): a libFuzzer target NAME_fuzz, built
# only with KORVI_BUILD_FUZZ (clang). scripts/run-fuzz.sh runs every such target briefly.
function(korvi_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_fuzz ${ARG_SOURCES})
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS} korvi_warnings)
  target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz-targets)
  add_dependencies(korvi_fuzz_all ${name}_fuzz)
endfunction()
