#pragma once
// A model file of tests/data solved through the interface: its status, objective, interior
// iterations, point (for an OPTIMAL answer) and log.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestPaths.h"
#include "api/ApiFixture.h"
#include "tarvex.h"

namespace filesolve {

struct Outcome {
    int status = -1;
    double objective = NAN;
    int iterations = -1;
    std::vector<double> x;
    std::string log;
};

inline void collectLog(const char* line, void* sink) { static_cast<std::string*>(sink)->append(line).append("\n"); }

// The file of tests/data solved with the integer settings (parameters by name).
inline Outcome solveFile(const std::string& file, const std::vector<std::pair<const char*, int>>& settings) {
    Outcome out;
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* handle = nullptr;
    EXPECT_EQ(Tvx_createMdl(&handle), 0);
    if (!handle) return out;
    Tvx_setLogToConsole(handle, 0);
    Tvx_setLogCallback(handle, collectLog, &out.log);
    const std::string path = (std::filesystem::path(TARVEX_TEST_DATA) / file).string();
    EXPECT_EQ(Tvx_readProb(handle, path.c_str()), 0) << file;
    for (const auto& [name, value] : settings) EXPECT_EQ(Tvx_setIntParam(handle, name, value), 0) << name;
    EXPECT_EQ(Tvx_solveProb(handle), 0) << file;
    out.status = Tvx_getStatus(handle);
    Tvx_getRealAttr(handle, "PrimalObjVal", &out.objective);
    Tvx_getIntAttr(handle, "IPM/NumIters", &out.iterations);
    int n = 0;
    Tvx_getIntAttr(handle, "NumVars", &n);
    out.x.assign(size_t(n), NAN);
    if (out.status == 1) Tvx_getRealAttrArray(handle, "PrimalSoln", 0, n, out.x.data());
    Tvx_freeMdl(&handle);
    return out;
}

}  // namespace filesolve
