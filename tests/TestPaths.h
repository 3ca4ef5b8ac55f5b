#pragma once
// The paths tests read: the repository's test data, the public benchmark problem sets, the
// fixture libraries built beside the tests, the tarvex program, the public header and the
// README. They are fixed when the build is configured (TestPaths.cpp.in) and reached through
// functions, so that no test object depends on where the tree or the build lives and a
// compiler cache serves every checkout alike. Every test source sees this header (the test
// programs include it on the command line).
#include <string>

const char* tarvexTestDataDir();
// The folder of the public problem sets: TARVEX_BENCH_DATA of the environment when set and not
// empty, else the folder the build was configured with (the CMake cache's TARVEX_BENCH_DATA).
const char* tarvexBenchDataDir();
// A model of the public sets by its set's folder and file name ("netlib", "afiro.mps.gz"): the
// repository's copy (tests/data/<set>/<file>) when there is one, else the path in the sets'
// folder, which may not exist (tests that need it skip then: BenchData.h).
std::string tarvexBenchFile(const std::string& set, const std::string& file);
const char* tarvexFixtureDir();
const char* tarvexProgramPath();
const char* tarvexPublicHeader();
const char* tarvexReadme();

#define TARVEX_TEST_DATA tarvexTestDataDir()
#define TARVEX_BENCH_DATA tarvexBenchDataDir()
#define TARVEX_FIXTURE_DIR tarvexFixtureDir()
#define TARVEX_PROGRAM tarvexProgramPath()
#define TARVEX_PUBLIC_HEADER tarvexPublicHeader()
#define TARVEX_README tarvexReadme()
