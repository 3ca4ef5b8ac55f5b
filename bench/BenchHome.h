#pragma once
// Models look for their installation when they are created; benchmark programs give them
// one (an empty folder) unless TARVEX_HOME is set, so that no warning is printed.
#include <cstdlib>
#include <string>

#include <sys/stat.h>

inline void ensureBenchInstallationHome() {
    if (std::getenv("TARVEX_HOME")) return;
    const std::string home = "/tmp/tarvex_bench_home";
    ::mkdir(home.c_str(), 0755);
    ::mkdir((home + "/linux64-x86").c_str(), 0755);
    ::mkdir((home + "/linux64-x86/lib").c_str(), 0755);
    ::setenv("TARVEX_HOME", home.c_str(), 1);
}
