# The installed form on its own: installs the build tree into a scratch prefix, compiles a C
# host against the installed header and library, and runs it and the installed program with
# the installation directory the README says to set (TARVEX_HOME=<prefix>/<libdir>/tarvex).
# Usage: cmake -DBUILD_DIR=... -DLIBDIR=lib -DCC=cc -DHOST=installed_host.c -DMODEL=afiro.mps
#              -DOPTIMUM=-464.75314286 -DSCRATCH=... -P InstallTest.cmake
set(prefix ${SCRATCH}/prefix)
set(home ${prefix}/${LIBDIR}/tarvex)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# Runs the command (after COMMAND) with the environment settings before it; `out`, `err` and
# `code` hold what it printed and its exit status.
macro(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
endmacro()
macro(expect_text haystack needle what)
  string(FIND "${haystack}" "${needle}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${what}: \"${needle}\" not in:\n${haystack}")
  endif()
endmacro()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
foreach(path linux64-x86/lib examples/data/afiro.mps README.md)
  if(NOT EXISTS ${home}/${path})
    message(FATAL_ERROR "the installation directory lacks ${path}")
  endif()
endforeach()

run(${CC} -std=c99 -Wall -Wextra -pedantic -Werror -I${prefix}/include ${HOST} -L${prefix}/${LIBDIR} -ltarvex -lm
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${SCRATCH}/host)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the C host does not build against the installed library: ${err}")
endif()
file(COPY ${MODEL} DESTINATION ${SCRATCH})
get_filename_component(model ${MODEL} NAME)
set(model ${SCRATCH}/${model})

# A C host: nothing on standard output while it solves, with the installation directory and
# without it.
foreach(mode TARVEX_HOME=${home} --unset=TARVEX_HOME)
  set(created 0)
  if(mode MATCHES "unset")
    set(created -11)
  endif()
  run(${mode} ${SCRATCH}/host ${model} ${OPTIMUM} ${created})
  message(STATUS "C host (${mode}): ${err}")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the C host failed (${mode}): ${err}")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "the library printed on the C host's standard output (${mode}):\n${out}")
  endif()
endforeach()

# The installed program with TARVEX_HOME set solves the model; its help names the installed
# README and an example that is installed.
run(TARVEX_HOME=${home} ${prefix}/bin/tarvex ${model})
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the installed program ended ${code}: ${out}${err}")
endif()
expect_text("${out}" " - Optimizer status   : OPTIMAL" "the installed program")
run(TARVEX_HOME=${home} ${prefix}/bin/tarvex --help)
expect_text("${err}" "please visit: ${home}/README.md, section \"Parameters\")" "the help")
string(REGEX MATCH "  tarvex ([^ ]+)" example "${err}")
if(NOT EXISTS "${CMAKE_MATCH_1}")
  message(FATAL_ERROR "the help's example ${CMAKE_MATCH_1} is not installed")
endif()
# Without it the program stops with -11, which its exit status carries as 245.
run(--unset=TARVEX_HOME ${prefix}/bin/tarvex ${model})
if(NOT code EQUAL 245)
  message(FATAL_ERROR "without TARVEX_HOME the program ended ${code}: ${err}")
endif()
expect_text("${err}" "ERROR: TARVEX_HOME is not defined." "without TARVEX_HOME")

file(REMOVE_RECURSE ${SCRATCH})
