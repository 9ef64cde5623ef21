# cmake -DSOURCE=<source folder> -DFILE=<overrides file> -P check_bridge_overrides.cmake
# Ends with the configure step's text when FILE would stop the build.
include(${SOURCE}/cmake/KorviBridgeOverrides.cmake)
korvi_bridge_overrides_problem(problem "${FILE}" usr/lib/korvi-log/korvi-bridge)
if(problem)
  message(FATAL_ERROR "${problem}")
endif()
