#pragma once
// The folder of the public problem sets that benchmarks read: TARVEX_BENCH_DATA of the
// environment when set and not empty, else the folder the build was configured with (the
// CMake cache's TARVEX_BENCH_DATA, given as TARVEX_BENCH_DATA_DEFAULT). Every benchmark source
// sees this header (bench/CMakeLists.txt includes it on the command line).
#include <cstdlib>
#include <string>

inline const char* tarvexBenchDataDir() {
    const char* chosen = std::getenv("TARVEX_BENCH_DATA");
    return chosen && *chosen ? chosen : TARVEX_BENCH_DATA_DEFAULT;
}

#define TARVEX_BENCH_DATA tarvexBenchDataDir()

// A model of the sets by its set's folder and file name ("netlib", "afiro.mps.gz"), for the
// test helpers that benchmarks share: the tests' function of that name takes the repository's
// copy of a model where there is one, benchmarks measure the sets' own files.
inline std::string tarvexBenchFile(const std::string& set, const std::string& file) {
    return std::string(tarvexBenchDataDir()) + "/" + set + "/" + file;
}
