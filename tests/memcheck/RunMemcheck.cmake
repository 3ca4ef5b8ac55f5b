# Runs one program under valgrind's memcheck and fails on any error it reports, on the
# program's own failure, or when the output lacks what EXPECT asks for:
#   cmake -DVALGRIND=... -DSUPPRESSIONS=... -DPROGRAM=... [-DMODEL=file] -DWORK=dir
#         [-DARGS=a,b,...] [-DEXPECT=regex] -P RunMemcheck.cmake
# A model file is copied into WORK first and solved there, so that what the program writes
# beside it stays in the build tree.
foreach(var VALGRIND SUPPRESSIONS PROGRAM WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunMemcheck.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(command ${PROGRAM})
if(DEFINED MODEL)
  get_filename_component(name ${MODEL} NAME)
  file(COPY ${MODEL} DESTINATION ${WORK})
  list(APPEND command ${WORK}/${name})
endif()
if(DEFINED ARGS)
  string(REPLACE "," ";" args "${ARGS}")
  list(APPEND command ${args})
endif()
execute_process(
  COMMAND ${VALGRIND} --tool=memcheck --error-exitcode=1 --num-callers=40
          --suppressions=${SUPPRESSIONS} ${VALGRIND_OPTIONS} ${command}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
message("${out}")
message("${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "memcheck run failed (exit ${rc}): ${command}")
endif()
if(DEFINED EXPECT AND NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "the run's output does not show \"${EXPECT}\": ${command}")
endif()
file(REMOVE_RECURSE ${WORK})
