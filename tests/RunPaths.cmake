# Fails when a file's run path has an empty entry: the loader reads one as the working
# directory, so libraries would be looked for (and loaded from) wherever the program is started.
# Usage: cmake -DFILES="a;b" -P RunPaths.cmake
foreach(file ${FILES})
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  string(REGEX MATCHALL "(RUNPATH|RPATH)[^\n]*\\[[^]\n]*\\]" paths "${dynamic}")
  foreach(line ${paths})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" path "${line}")
    if(path STREQUAL "" OR path MATCHES "^:" OR path MATCHES ":$" OR path MATCHES "::")
      message(FATAL_ERROR "${file}: run path '${path}' has an empty entry")
    endif()
    message(STATUS "${file}: ${path}")
  endforeach()
endforeach()
