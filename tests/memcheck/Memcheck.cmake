# Memcheck runs: one small solve per flow under valgrind, failing on any error memcheck
# reports in our code (tests labelled "memcheck"; ctest -L memcheck runs them alone).
# Sanitized builds are left out: valgrind cannot run programs built with AddressSanitizer.
#
# Each case: name, program (the tarvex program, or a test program with a filter for flows
# that are reached through the interface and have no model file), the model file of the
# benchmark sets (or "-"; the repository's copy in tests/data, else the sets' own), the arguments (separated by commas) and what the output must show
# (a solve that ended, a test that passed: a filter that no longer selects a test fails). Every solve runs on one thread, where the flow
# allows it, so that memcheck sees each run whole and in the same order.
if(TARVEX_SANITIZE)
  return()
endif()
find_program(TARVEX_VALGRIND valgrind)
if(NOT TARVEX_VALGRIND)
  message(STATUS "valgrind not found: the memcheck tests are not registered")
  return()
endif()

set(program $<TARGET_FILE:tarvex_cli>)
set(solverTests $<TARGET_FILE:test_solver>)
set(gtestPassed "\\[  PASSED  \\] [1-9]")
set(solveEnded "Optimizer status")
set(memcheckCases
  "simplex_lp|${program}|netlib/afiro.mps.gz|NumThreads=1|${solveEnded}"
  "interior_lp_crossover|${program}|netlib/adlittle.mps.gz|Method=2,NumThreads=1|${solveEnded}"
  "qp|${program}|maros-meszaros/QAFIRO.SIF|NumThreads=1|${solveEnded}"
  "infeasible_lp|${program}|netlib-infeas/klein1.mps|NumThreads=1|${solveEnded}"
  "sdp_interior|${program}|sdplib/truss1.dat-s|NumThreads=1|${solveEnded}"
  "sdp_low_rank|${program}|sdplib/mcp100.dat-s|NumThreads=1|${solveEnded}"
  "sdp_augmented_lagrangian|${program}|sdplib/theta1.dat-s|NumThreads=1|${solveEnded}"
  "network_flow|${solverTests}|-|--gtest_filter=NetworkFlowSolve.TransportationLpMatchesTheSimplexPath|${gtestPassed}"
  "iis|${solverTests}|-|--gtest_filter=IisModelTest.MarksAttributesAndFile|${gtestPassed}"
  "cone_families|${solverTests}|-|--gtest_filter=ConicSolve.*-ConicSolve.SameAnswerOnEveryThreadCount|${gtestPassed}"
  "two_stage|${solverTests}|-|--gtest_filter=TwoStageSolve.FirstStageLastMatchesTheOrdinaryPath|${gtestPassed}"
)
# test_solver replaces operator new and delete with its own (on malloc and free); valgrind
# would otherwise pair the library's new, which it intercepts, with that delete, which it
# does not, and report every such pair as a mismatch.
set(memcheckOptions --soname-synonyms=somalloc=nouserintercepts)

foreach(entry ${memcheckCases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 command)
  list(GET fields 2 model)
  list(GET fields 3 args)
  list(GET fields 4 expect)
  set(modelArg)
  if(NOT model STREQUAL "-")
    set(modelFile ${TARVEX_TEST_DATA}/${model})
    if(NOT EXISTS ${modelFile})
      set(modelFile ${TARVEX_BENCH_DATA}/${model})
    endif()
    if(NOT EXISTS ${modelFile})
      message(STATUS "memcheck.${name} not registered: ${model} is neither in ${TARVEX_TEST_DATA} nor in ${TARVEX_BENCH_DATA}")
      continue()
    endif()
    set(modelArg -DMODEL=${modelFile})
  endif()
  add_test(NAME memcheck.${name}
    COMMAND ${CMAKE_COMMAND} -DVALGRIND=${TARVEX_VALGRIND}
            -DSUPPRESSIONS=${CMAKE_CURRENT_LIST_DIR}/loader.supp
            "-DVALGRIND_OPTIONS=${memcheckOptions}" -DPROGRAM=${command} ${modelArg}
            "-DARGS=${args}" "-DEXPECT=${expect}"
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/memcheck/${name}
            -P ${CMAKE_CURRENT_LIST_DIR}/RunMemcheck.cmake)
  set_tests_properties(memcheck.${name} PROPERTIES LABELS memcheck TIMEOUT 600
    ENVIRONMENT "TARVEX_HOME=${TARVEX_TEST_HOME}")
endforeach()
