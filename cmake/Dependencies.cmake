# Every third-party library comes from Debian's packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)

find_path(CEREAL_INCLUDE_DIR cereal/cereal.hpp REQUIRED)
find_path(SUITESPARSE_INCLUDE_DIR colamd.h PATH_SUFFIXES suitesparse REQUIRED)
find_path(METIS_INCLUDE_DIR metis.h REQUIRED)
find_path(LAPACKE_INCLUDE_DIR lapacke.h REQUIRED)
find_path(CBLAS_INCLUDE_DIR cblas.h PATH_SUFFIXES openblas REQUIRED)

# The OpenMP variant of OpenBLAS: BLAS calls run on the calling thread's OpenMP team, so the
# thread count of a run ("NumThreads", 1 inside the simplex) is set per thread with
# omp_set_num_threads for the region that needs it, and no separate pool spins while the
# solver is idle or another model solves beside it.
find_library(OPENBLAS_LIB openblas
  PATHS /usr/lib/x86_64-linux-gnu/openblas-openmp NO_DEFAULT_PATH)
if(NOT OPENBLAS_LIB)
  message(FATAL_ERROR "The OpenMP variant of OpenBLAS is needed (Debian libopenblas-openmp-dev)")
endif()
find_library(LAPACKE_LIB lapacke REQUIRED)
find_library(METIS_LIB metis REQUIRED)
find_library(COLAMD_LIB colamd REQUIRED)
find_library(CCOLAMD_LIB ccolamd REQUIRED)
find_library(CXSPARSE_LIB cxsparse REQUIRED)
find_library(SUITESPARSECONFIG_LIB suitesparseconfig REQUIRED)

add_library(tarvex_deps INTERFACE)
target_include_directories(tarvex_deps SYSTEM INTERFACE
  ${CEREAL_INCLUDE_DIR} ${SUITESPARSE_INCLUDE_DIR} ${METIS_INCLUDE_DIR}
  ${LAPACKE_INCLUDE_DIR} ${CBLAS_INCLUDE_DIR})
target_link_libraries(tarvex_deps INTERFACE
  Threads::Threads OpenMP::OpenMP_CXX ZLIB::ZLIB BZip2::BZip2 CURL::libcurl
  nlohmann_json::nlohmann_json
  ${LAPACKE_LIB} ${OPENBLAS_LIB} ${METIS_LIB} ${CCOLAMD_LIB} ${COLAMD_LIB}
  ${CXSPARSE_LIB} ${SUITESPARSECONFIG_LIB} ${CMAKE_DL_LIBS})
