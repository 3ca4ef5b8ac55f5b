#pragma once
// The folders tests read: the repository's test data, the public benchmark problem sets and the
// fixture libraries built beside the tests. Their paths are fixed when the build is configured
// (TestPaths.cpp.in) and reached through functions, so that no test object depends on where the
// tree or the build lives and a compiler cache serves every checkout alike. Every test source
// sees this header (the test programs include it on the command line).

const char* tarvexTestDataDir();
const char* tarvexBenchDataDir();
const char* tarvexFixtureDir();

#define TARVEX_TEST_DATA tarvexTestDataDir()
#define TARVEX_BENCH_DATA tarvexBenchDataDir()
#define TARVEX_FIXTURE_DIR tarvexFixtureDir()
