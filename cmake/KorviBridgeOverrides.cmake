# The lintian overrides that come with the bridge program, beside it as
# <program>.lintian-overrides, in lintian's own format. The bridge is not built here, so only its
# supplier can answer what lintian finds in it (a bundle's embedded libraries, its build flags,
# symbols that must stay); the overrides may speak of nothing else. Each override names the
# bridge's installed path as its context and has its reason in a comment right above it.

# korvi_bridge_overrides_problem(<out> <file> <installed path>) sets <out> to the first line of
# <file> that breaks those rules, with its number, the rule and the line itself; else to "".
function(korvi_bridge_overrides_problem out file installed)
  file(READ "${file}" text)
  set(pointer " [${installed}]")
  string(LENGTH "${pointer}" pointer_length)
  set(number 0)
  set(reason FALSE)
  set(problem "")
  # Line by line without a CMake list, which would split at ";" and join across "[" and "]".
  while(NOT text STREQUAL "" AND problem STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    elseif(line MATCHES "^#")
      set(reason TRUE)
      continue()
    endif()
    string(LENGTH "${line}" length)
    math(EXPR head_length "${length} - ${pointer_length}")
    set(head "")
    set(tail "")
    if(head_length GREATER 0)
      string(SUBSTRING "${line}" ${head_length} -1 tail)
      string(SUBSTRING "${line}" 0 ${head_length} head)
    endif()
    # [korvi-log[ binary]: ]<tag>[ <words of the context>] [<installed path>]
    if(NOT tail STREQUAL pointer OR NOT head MATCHES "^(korvi-log( binary)?: *)?[a-z0-9][a-z0-9+.-]+( [^ ].*)?$")
      string(CONCAT problem "line ${number} is no override of the bridge program, whose context must end in "
                    "\"[${installed}]\":\n ${line}")
    elseif(NOT reason)
      set(problem "line ${number} has no reason, a comment right above it:\n ${line}")
    endif()
    set(reason FALSE)
  endwhile()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
