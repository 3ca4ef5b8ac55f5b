// A column whose range is below the primal tolerance but whose coefficient is large moves its
// row by coefficient times range: min x s.t. x + y + a z >= 2, x + y <= s, 0 <= z <= u. With
// a u >= 2 - s the model is feasible (optimum 0), else infeasible; scaling z by 10^±6 keeps
// a·u and so the status. Truth is the exact comparison of a·u with 2 - s.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarvex.h"

namespace {

struct TinyRangeCase {
    double coefficient, range, side;
};

std::string writeModel(const TinyRangeCase& c, double scale, const std::string& name) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream out(path);
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer,
                  "NAME T\nROWS\n N obj\n G r1\n L r2\nCOLUMNS\n    x obj 1\n    x r1 1\n    x r2 1\n"
                  "    y r1 1\n    y r2 1\n    z r1 %.17g\nRHS\n    RHS r1 2\n    RHS r2 %.17g\nBOUNDS\n"
                  " UP BND z %.17g\nENDATA\n",
                  c.coefficient * scale, c.side, c.range / scale);
    out << buffer;
    return path;
}

int solveStatus(const std::string& path, int method, int presolve) {
    Tvx_Mdl* model = nullptr;
    Tvx_createMdl(&model);  // -11 without an installation folder: the model is usable
    if (!model) return -1;
    Tvx_setLogToConsole(model, 0);
    EXPECT_EQ(Tvx_readProb(model, path.c_str()), 0);
    EXPECT_EQ(Tvx_setIntParam(model, "Method", method), 0);
    EXPECT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
    EXPECT_EQ(Tvx_solveProb(model), 0);
    const int status = Tvx_getStatus(model);
    Tvx_freeMdl(&model);
    return status;
}

constexpr int kOptimal = 1;

}  // namespace

// Feasible models of ranges 1e-12 to 1e-6 under coefficients 1e6 to 1e12 end OPTIMAL with the
// simplex in every setting, the column as given and scaled by 10^±6.
TEST(TinyRangeColumn, FeasibleModelsEndOptimalWhateverTheColumnScale) {
    const TinyRangeCase cases[] = {{1e10, 1e-9, 1.0}, {1e10, 1e-12, 1.995}, {1e12, 1e-12, 1.5},
                                   {1e6, 1e-6, 1.5}, {1e9, 1e-8, 1.0}};
    int k = 0;
    for (const TinyRangeCase& c : cases) {
        ASSERT_GE(c.coefficient * c.range, 2.0 - c.side);
        for (double scale : {1.0, 1e-6, 1e6}) {
            const std::string path = writeModel(c, scale, "tiny_range_feasible_" + std::to_string(k++) + ".mps");
            for (int method : {-1, 0, 1})
                for (int presolve : {0, 1})
                    EXPECT_EQ(solveStatus(path, method, presolve), kOptimal)
                        << path << " Method=" << method << " Presolve=" << presolve;
            std::filesystem::remove(path);
        }
    }
}

// Infeasible twins (the column reaches half a unit short) never end OPTIMAL.
TEST(TinyRangeColumn, InfeasibleTwinsNeverEndOptimal) {
    const TinyRangeCase cases[] = {{1e12, 1e-12, 0.5}, {1e10, 1e-9, -9.5}, {1e6, 1e-6, 0.5}};
    int k = 0;
    for (const TinyRangeCase& c : cases) {
        ASSERT_LT(c.coefficient * c.range, 2.0 - c.side);
        for (double scale : {1.0, 1e-6, 1e6}) {
            const std::string path = writeModel(c, scale, "tiny_range_infeasible_" + std::to_string(k++) + ".mps");
            for (int method : {-1, 0, 1, 2})
                for (int presolve : {0, 1})
                    EXPECT_NE(solveStatus(path, method, presolve), kOptimal)
                        << path << " Method=" << method << " Presolve=" << presolve;
            std::filesystem::remove(path);
        }
    }
}
