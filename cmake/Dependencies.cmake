# Every third-party library comes from Debian's packages (scripts/install-deps.sh).
#
# tarvex_deps carries what the library links today. The SuiteSparse parts, METIS and cereal
# are found as named targets:
#   tarvex::metis, tarvex::amd, tarvex::colamd, tarvex::ccolamd, tarvex::cxsparse,
#   tarvex::cholmod, tarvex::cereal.
# Those the code calls (the list at the end of this file) reach the library through their
# headers only and are loaded on the first call of one of their routines: a routine newly
# called from one of them needs its forwarding entry in src/core/platform/LoadedLibraries.cpp.
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)

find_path(CBLAS_INCLUDE_DIR cblas.h PATH_SUFFIXES openblas REQUIRED)

# The OpenMP variant of OpenBLAS: BLAS calls run on the calling thread's OpenMP team, so the
# thread count of a run ("NumThreads"; 1 inside the simplex engines) is set per calling thread
# for the scope that needs it and restored after it (core/OpenMpThreads.h), two models solved
# at once on two threads each keep their own count, and no separate BLAS pool spins while the
# solver is idle or another model solves beside it. The pthread variant would keep such a pool
# of spinning threads, sized by the machine and shared by the whole process.
find_library(OPENBLAS_LIB openblas
  PATHS /usr/lib/x86_64-linux-gnu/openblas-openmp NO_DEFAULT_PATH)
if(NOT OPENBLAS_LIB)
  message(FATAL_ERROR "The OpenMP variant of OpenBLAS is needed (Debian libopenblas-openmp-dev)")
endif()
# LAPACK is called through its Fortran symbols in OpenBLAS itself (src/core/Lapack.h): the
# LAPACKE wrapper library would load Debian's separate liblapack/libblas/libtmglib copies too.
# The tests use LAPACKE as a reference (tarvex::lapacke).
find_path(LAPACKE_INCLUDE_DIR lapacke.h REQUIRED)
find_library(LAPACKE_LIB lapacke REQUIRED)
add_library(tarvex::lapacke INTERFACE IMPORTED GLOBAL)
target_include_directories(tarvex::lapacke SYSTEM INTERFACE ${LAPACKE_INCLUDE_DIR})
target_link_libraries(tarvex::lapacke INTERFACE ${LAPACKE_LIB})

add_library(tarvex_deps INTERFACE)
# libcurl: its header only; src/io/HttpTransfer.cpp loads libcurl.so.4 on the first transfer
# (linked, it would bring some thirty TLS, Kerberos and LDAP libraries into every start-up).
target_include_directories(tarvex_deps SYSTEM INTERFACE ${CBLAS_INCLUDE_DIR} ${CURL_INCLUDE_DIRS})
# OpenBLAS is not linked: src/core/platform/BlasLibrary.cpp loads it by its full path on the
# first BLAS or LAPACK call (linked, it and the Fortran run time it needs would take about half
# of every start-up, also of the runs that never call it).
target_link_libraries(tarvex_deps INTERFACE
  Threads::Threads OpenMP::OpenMP_CXX nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})
# zlib and bzip2, and the ordering and sparse libraries below: their headers only;
# src/core/platform/LoadedLibraries.cpp loads each by its full path on the first call of one of
# its routines. The static archive links them (tests and benchmarks call some directly).
target_include_directories(tarvex_deps SYSTEM INTERFACE ${ZLIB_INCLUDE_DIRS} ${BZIP2_INCLUDE_DIR})
add_library(tarvex_loaded_libraries INTERFACE)
target_link_libraries(tarvex_loaded_libraries INTERFACE ZLIB::ZLIB BZip2::BZip2)

# tarvex_optional_library(<name> <header> <library>...): the target tarvex::<name> with the
# header's folder and the libraries, when all of them are found.
function(tarvex_optional_library name header)
  string(TOUPPER ${name} upper)
  find_path(${upper}_INCLUDE_DIR ${header} PATH_SUFFIXES suitesparse)
  set(libraries)
  foreach(lib ${ARGN})
    string(TOUPPER ${lib} libUpper)
    find_library(${libUpper}_LIB ${lib})
    if(NOT ${libUpper}_LIB)
      message(STATUS "Optional library ${lib} not found: tarvex::${name} is not available")
      return()
    endif()
    list(APPEND libraries ${${libUpper}_LIB})
  endforeach()
  if(NOT ${upper}_INCLUDE_DIR)
    message(STATUS "Header ${header} not found: tarvex::${name} is not available")
    return()
  endif()
  add_library(tarvex::${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(tarvex::${name} SYSTEM INTERFACE ${${upper}_INCLUDE_DIR})
  if(libraries)
    target_link_libraries(tarvex::${name} INTERFACE ${libraries})
  endif()
endfunction()

tarvex_optional_library(metis metis.h metis)
tarvex_optional_library(amd amd.h amd suitesparseconfig)
tarvex_optional_library(colamd colamd.h colamd suitesparseconfig)
tarvex_optional_library(ccolamd ccolamd.h ccolamd suitesparseconfig)
tarvex_optional_library(camd camd.h camd suitesparseconfig)
tarvex_optional_library(cxsparse cs.h cxsparse suitesparseconfig)
tarvex_optional_library(cholmod cholmod.h cholmod suitesparseconfig)
tarvex_optional_library(cereal cereal/cereal.hpp)

# Used by the code today: METIS (nested dissection of the Kolm orderings and quarn's METIS
# ordering), COLAMD (the LU column selector of the crossover, quarn's column ordering), AMD
# (the elimination of quarn's minimum degree ordering) and CCOLAMD (quarn's constrained column
# orderings) and CAMD (the elimination of quarn's constrained minimum degree ordering), and
# CXSparse (the sparse Cholesky and least-squares solves of the conic reductions).
foreach(name metis colamd amd ccolamd camd cxsparse)
  if(NOT TARGET tarvex::${name})
    message(FATAL_ERROR "tarvex::${name} is needed (scripts/install-deps.sh)")
  endif()
  target_include_directories(tarvex_deps SYSTEM INTERFACE
    $<TARGET_PROPERTY:tarvex::${name},INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(tarvex_loaded_libraries INTERFACE tarvex::${name})
endforeach()

# tarvex_loaded_library_path(<variable> <a library file> <soname>): the full path of the
# library's run-time name beside the file found at configure time.
function(tarvex_loaded_library_path variable found soname)
  get_filename_component(folder ${found} DIRECTORY)
  if(NOT EXISTS ${folder}/${soname})
    message(FATAL_ERROR "${folder}/${soname} is needed (scripts/install-deps.sh)")
  endif()
  set(${variable} ${folder}/${soname} PARENT_SCOPE)
endfunction()
tarvex_loaded_library_path(TARVEX_METIS_PATH ${METIS_LIB} libmetis.so.5)
tarvex_loaded_library_path(TARVEX_AMD_PATH ${AMD_LIB} libamd.so.2)
tarvex_loaded_library_path(TARVEX_CAMD_PATH ${CAMD_LIB} libcamd.so.2)
tarvex_loaded_library_path(TARVEX_COLAMD_PATH ${COLAMD_LIB} libcolamd.so.2)
tarvex_loaded_library_path(TARVEX_CCOLAMD_PATH ${CCOLAMD_LIB} libccolamd.so.2)
tarvex_loaded_library_path(TARVEX_CXSPARSE_PATH ${CXSPARSE_LIB} libcxsparse.so.3)
list(GET ZLIB_LIBRARIES 0 tarvexZlibFound)
tarvex_loaded_library_path(TARVEX_ZLIB_PATH ${tarvexZlibFound} libz.so.1)
list(GET BZIP2_LIBRARIES 0 tarvexBzip2Found)
tarvex_loaded_library_path(TARVEX_BZIP2_PATH ${tarvexBzip2Found} libbz2.so.1.0)
