# The installed form on its own: installs the build tree into a scratch prefix, compiles a C
# host against the installed header and library, and runs it and the installed program with
# the installation directory the README says to set (TARVEX_HOME=<prefix>/<libdir>/tarvex).
# Usage: cmake -DBUILD_DIR=... -DLIBDIR=lib -DCC=cc -DHOST=installed_host.c -DMODEL=afiro.mps
#              -DOPTIMUM=-464.75314286 -DSCRATCH=... -P InstallTest.cmake
set(prefix ${SCRATCH}/prefix)
set(home ${prefix}/${LIBDIR}/tarvex)
# An earlier run that stopped may have left the prefix read-only (see the README's example).
if(EXISTS ${prefix})
  execute_process(COMMAND chmod -R u+w ${prefix})
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# Runs the command (after COMMAND) with the environment settings before it; `out`, `err` and
# `code` hold what it printed and its exit status.
macro(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
endmacro()
# The same in the folder `dir`.
macro(run_in dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} WORKING_DIRECTORY ${dir}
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

# The README's example, as a user who owns nothing under the prefix runs it: the installed
# tree is made read-only and, since permissions do not bind root, a run as root takes the user
# nobody. In a folder of the user's own, the copy of the installed model solves and gets its
# result files there; the installed model itself ends -1002 (exit status 22), for its result
# files cannot be written beside it, which shows that the user owns nothing there.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(user ${SCRATCH}/user)
file(MAKE_DIRECTORY ${user})
execute_process(COMMAND chmod -R a-w ${prefix})
set(as_user)
set(reachable TRUE)
if(uid STREQUAL "0")
  set(as_user setpriv --reuid=65534 --regid=65534 --clear-groups --)
  execute_process(COMMAND chown 65534:65534 ${user})
  # The user must reach the build tree's scratch folder to run anything in it.
  execute_process(COMMAND ${as_user} test -x ${prefix}/bin/tarvex -a -w ${user} RESULT_VARIABLE denied)
  if(NOT denied EQUAL 0)
    set(reachable FALSE)
    message(STATUS "the user nobody cannot reach ${prefix}: the README's example as such a user is not run")
  endif()
endif()
if(reachable)
  run_in(${user} ${as_user} cp ${home}/examples/data/afiro.mps .)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the copy of the example failed: ${err}")
  endif()
  run_in(${user} TARVEX_HOME=${home} ${as_user} ${prefix}/bin/tarvex afiro.mps)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the README's example ended ${code} for a user who owns nothing under the prefix: ${out}${err}")
  endif()
  expect_text("${out}" " - Optimizer status   : OPTIMAL" "the README's example")
  foreach(file afiro.bas afiro.sol)
    if(NOT EXISTS ${user}/${file})
      message(FATAL_ERROR "the README's example wrote no ${file} beside the copy")
    endif()
  endforeach()
  run_in(${user} TARVEX_HOME=${home} ${as_user} ${prefix}/bin/tarvex ${home}/examples/data/afiro.mps)
  if(NOT code EQUAL 22)
    message(FATAL_ERROR "the installed model itself ended ${code}, not 22: the prefix was writable")
  endif()
  list(JOIN as_user " " shown)
  message(STATUS "the README's example on a read-only prefix (${shown}): OPTIMAL, its files beside the copy")
endif()
execute_process(COMMAND chmod -R u+w ${prefix})

file(REMOVE_RECURSE ${SCRATCH})
