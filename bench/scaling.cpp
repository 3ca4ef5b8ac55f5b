// The spread of the constraint matrix (largest over smallest non-zero magnitude) of each
// Netlib problem before and after the scaling stage of the LP flows: with the default
// automatic choice, and with each scaler chosen explicitly ("PostScaling" 1, 2, 3).
// Prints a table, then the same as CSV, then the geometric means of the spreads and the
// shifted geometric mean (shift 1 s) of the default scaling times.
// Usage: bench_scaling [data folder, default the Netlib folder of the benchmark data]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "BenchStats.h"
#include "core/ParameterTable.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "scaling/LpScalingStage.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ModelScaler.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

double spread(const ProblemData& p) {
    double lo = INFINITY, hi = 0.0;
    for (int32_t k = 0; k < p.numNonzeros(); ++k) {
        const double a = std::fabs(p.values()[k]);
        if (a == 0.0) continue;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    return hi == 0.0 ? 1.0 : hi / lo;
}

struct Outcome {
    double spread = 0.0;
    double seconds = 0.0;
    const char* path = "none";
};

// One forward of the stage on a run around the problem; the spread of what the solver sees.
Outcome scaleOnce(ProblemData& original, int postScaling) {
    ParameterTable params;
    params.setGeneralInt(GenInt::PostScaling, postScaling);
    ProblemData* slot = &original;
    ModelResult* result = nullptr;
    ScalingContext context;
    context.problem = &slot;
    context.result = &result;
    context.parameters = &params;
    LpScalingStage stage;
    const auto start = std::chrono::steady_clock::now();
    stage.forward(context);
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.spread = spread(*slot);
    if (stage.modelScaler()) out.path = "model";
    else if (dynamic_cast<const ScalerA*>(stage.matrixScaler())) out.path = "A";
    else if (dynamic_cast<const ScalerB*>(stage.matrixScaler())) out.path = "B";
    else if (dynamic_cast<const ScalerC*>(stage.matrixScaler())) out.path = "C";
    else out.path = "none";
    stage.backward(context);
    return out;
}

struct Row {
    std::string name;
    int32_t rows = 0, columns = 0, nonzeros = 0;
    double before = 0.0;
    Outcome automatic, least, single, iterated;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TARVEX_BENCH_DATA) / "netlib";
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "no problem files under %s\n", folder.c_str());
        return 1;
    }
    const std::vector<fs::path> files = datafiles::filesIn(folder);

    std::vector<Row> rows;
    for (const fs::path& file : files) {
        Row row;
        row.name = file.filename().string();
        try {
            auto problem = readMpsProblemData(file.string());
            row.rows = problem->numRows();
            row.columns = problem->numColumns();
            row.nonzeros = problem->numNonzeros();
            row.before = spread(*problem);
            row.automatic = scaleOnce(*problem, -1);
            row.least = scaleOnce(*problem, 1);
            row.single = scaleOnce(*problem, 2);
            row.iterated = scaleOnce(*problem, 3);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", row.name.c_str(), e.what());
            continue;
        }
        rows.push_back(row);
    }

    std::printf("%-18s %7s %7s %8s %11s %11s %-6s %9s %11s %11s %11s\n", "problem", "rows",
                "cols", "nonzeros", "before", "after", "path", "time(s)", "after C",
                "after A", "after B");
    for (const Row& r : rows)
        std::printf("%-18s %7d %7d %8d %11.3e %11.3e %-6s %9.4f %11.3e %11.3e %11.3e\n",
                    r.name.c_str(), r.rows, r.columns, r.nonzeros, r.before, r.automatic.spread,
                    r.automatic.path, r.automatic.seconds, r.least.spread,
                    r.single.spread, r.iterated.spread);

    std::printf("\nproblem,rows,cols,nonzeros,spread_before,spread_after,path,seconds,"
                "spread_after_c,spread_after_a,spread_after_b\n");
    for (const Row& r : rows)
        std::printf("%s,%d,%d,%d,%.6e,%.6e,%s,%.6f,%.6e,%.6e,%.6e\n", r.name.c_str(), r.rows,
                    r.columns, r.nonzeros, r.before, r.automatic.spread, r.automatic.path,
                    r.automatic.seconds, r.least.spread, r.single.spread, r.iterated.spread);

    std::vector<double> before, after, least, single, iterated, times;
    int improved = 0;
    for (const Row& r : rows) {
        before.push_back(r.before);
        after.push_back(r.automatic.spread);
        least.push_back(r.least.spread);
        single.push_back(r.single.spread);
        iterated.push_back(r.iterated.spread);
        times.push_back(r.automatic.seconds);
        if (r.automatic.spread < r.before) ++improved;
    }
    std::printf("\nproblems: %zu, spread reduced by the default scaling: %d\n", rows.size(), improved);
    std::printf("geometric mean spread: before %.3e, default %.3e, C %.3e, A %.3e, B %.3e\n",
                shiftedGeometricMean(before, 0.0), shiftedGeometricMean(after, 0.0), shiftedGeometricMean(least, 0.0),
                shiftedGeometricMean(single, 0.0), shiftedGeometricMean(iterated, 0.0));
    std::printf("shifted geometric mean of the default scaling time: %.6f s\n",
                shiftedGeometricMean(times, 1.0));
    return 0;
}
