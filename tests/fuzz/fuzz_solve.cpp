// Solver: one small LP per input, solved by primal simplex, dual simplex and interior point
// with crossover, each with presolve off and by default. Every optimum reported must pass an
// independent check of feasibility and optimality, and settings that end OPTIMAL must agree
// on the objective; OPTIMAL beside INFEASIBLE or UNBOUNDED is a fault. Any fault aborts.
//   fuzz_solve -write_seeds=DIR   writes the seed inputs into DIR and exits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "FuzzSupport.h"
#include "LpDecoder.h"

namespace {

using tarvexfuzz::SmallLp;

constexpr int kOptimal = 1, kInfeasible = 2, kUnbounded = 3, kInfeasibleOrUnbounded = 4;

struct Setting {
    int method, presolve;
};
constexpr Setting kSettings[] = {{0, 0}, {0, -1}, {1, 0}, {1, -1}, {2, 0}, {2, -1}};

// Outcomes over the run, printed at exit: optimal, infeasible or unbounded, other statuses,
// and simplex numerical difficulties.
struct OutcomeCounts {
    long optimal = 0, noOptimum = 0, other = 0, numerical = 0;
    ~OutcomeCounts() {
        std::fprintf(stderr, "solve outcomes: %ld optimal, %ld infeasible or unbounded, %ld other, %ld numerical difficulties\n",
                     optimal, noOptimum, other, numerical);
    }
};
OutcomeCounts outcomes;

[[noreturn]] void fault(const SmallLp& lp, const Setting& s, const std::string& what) {
    std::fprintf(stderr, "solve fault (Method %d, Presolve %d): %s\n", s.method, s.presolve, what.c_str());
    std::fprintf(stderr, "%s %d rows %d columns, offset %g\n", lp.maximise ? "max" : "min", lp.m, lp.n, lp.offset);
    for (int j = 0; j < lp.n; ++j)
        std::fprintf(stderr, " x%d: cost %g in [%g, %g]\n", j, lp.cost[size_t(j)], lp.colLower[size_t(j)],
                     lp.colUpper[size_t(j)]);
    for (int i = 0; i < lp.m; ++i) {
        std::fprintf(stderr, " r%d: %g <=", i, lp.rowLower[size_t(i)]);
        for (int j = 0; j < lp.n; ++j)
            if (lp.at(i, j) != 0) std::fprintf(stderr, " %+g x%d", lp.at(i, j), j);
        std::fprintf(stderr, " <= %g\n", lp.rowUpper[size_t(i)]);
    }
    std::abort();
}

// Loads the LP into the model through the interface (column-compressed).
bool load(Tvx_Mdl* model, const SmallLp& lp) {
    std::vector<int> starts, rows;
    std::vector<double> values;
    for (int j = 0; j < lp.n; ++j) {
        starts.push_back(int(rows.size()));
        for (int i = 0; i < lp.m; ++i)
            if (lp.at(i, j) != 0) {
                rows.push_back(i);
                values.push_back(lp.at(i, j));
            }
    }
    starts.push_back(int(rows.size()));
    return Tvx_loadModel(model, lp.n, lp.m, starts.data(), rows.data(), values.data(), lp.colLower.data(),
                         lp.colUpper.data(), lp.cost.data(), nullptr, lp.offset, lp.maximise ? 0 : 1,
                         lp.rowLower.data(), lp.rowUpper.data(), nullptr, nullptr) == 0;
}

void writeSeeds(const char* dir) {
    using tarvexfuzz::encodeLp;
    const std::string seeds[] = {
        // min x0 + x1, x0 + x1 >= 2, x0 - x1 <= 1: optimum 2.
        encodeLp(false, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{1, 2, 0}, {0, 1, 0}}, {{1, 1}, {1, -1}}),
        // max 3 x0 + 2 x1, x0 + x1 <= 10 (range [2, 10]), x0 in [0, 3], x1 free, x1 <= x0 + 10.
        encodeLp(true, {{3, 6, 3, 0}, {2, 2, 0, 0}}, {{3, 2, 10}, {0, 10, 0}}, {{1, 1}, {-1, 1}}),
        // Infeasible: x0 + x1 = 1 with x0, x1 >= 1.
        encodeLp(false, {{1, 4, 1, 0}, {-1, 4, 1, 0}}, {{2, 1, 0}}, {{1, 1}}),
        // Unbounded: min -x0 with x0 - x1 <= 1, x1 >= 0 free of cost.
        encodeLp(false, {{-1, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 1, 0}}, {{1, -1}}),
        // Fixed column, crossing bounds and a free row.
        encodeLp(false, {{2, 5, 3, 0}, {1, 7, 1, 0}, {-0.5, 1, -2, 3}}, {{4, 0, 0}, {1, -1, 0}},
                 {{1, 1, 1}, {0.5, -2, 10}}),
        // Three by four with ranges and equalities.
        encodeLp(true, {{1, 1, 0, 10}, {2, 0, 0, 0}, {-1, 2, 0, 0}, {3, 6, 10, 0}},
                 {{3, 1, 2}, {2, 3, 0}, {0, 10, 0}},
                 {{1, 2, 0, -1}, {1, 0, 1, 1}, {0, 1, -0.5, 2}}),
        // Full size: two supplies of at most 10 shipped to four demands of 3 each.
        encodeLp(false, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {10, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0},
                         {3, 0, 0, 0}, {0.5, 0, 0, 0}},
                 {{0, 10, 0}, {0, 10, 0}, {2, 3, 0}, {2, 3, 0}, {2, 3, 0}, {2, 3, 0}},
                 {{1, 1, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0},
                  {0, 1, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1}}),
        // Full size, maximising, with every bound and side kind.
        encodeLp(true, {{1, 1, -2, 3}, {-1, 2, 0, 0}, {2, 3, 10, 0}, {0.5, 4, -1, 0}, {3, 5, 2, 0}, {-2, 6, 10, 0},
                        {1, 0, 0, 0}, {10, 6, 1e3, 0}},
                 {{0, 10, 0}, {1, -3, 0}, {2, 1, 0}, {3, -1, 2}, {4, 0, 0}, {0, 1e3, 0}},
                 {{1, 1, 0, 2, 0, -1, 1, 0}, {0, 1, -1, 0, 1, 0, 0, 0.5}, {1, 0, 0, 0, 0, 0, 1, 0},
                  {0, 0, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1}}),
    };
    int k = 0;
    for (const std::string& seed : seeds) {
        std::ofstream out(std::string(dir) + "/lp" + std::to_string(k++) + ".bin", std::ios::binary);
        out.write(seed.data(), std::streamsize(seed.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int k = 1; k < *argc; ++k)
        if (std::strncmp((*argv)[k], "-write_seeds=", 13) == 0) {
            writeSeeds((*argv)[k] + 13);
            std::exit(0);
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SmallLp lp = tarvexfuzz::decodeLp(data, size);
    Tvx_Mdl* model = tarvexfuzz::fuzzModel();
    if (!load(model, lp)) fault(lp, kSettings[0], "the model did not load");
    Tvx_setIntParam(model, "NumThreads", 1);
    // TARVEX_FUZZ_VERBOSE prints each setting's status and objective (for replaying inputs).
    static const bool verbose = std::getenv("TARVEX_FUZZ_VERBOSE") != nullptr;

    int optimalCount = 0;
    double optimalObjective = 0;
    const Setting* optimalSetting = nullptr;
    const Setting* concludedOther = nullptr;  // INFEASIBLE, UNBOUNDED or either
    tarvexfuzz::ReportedSolution s;
    s.x.resize(size_t(lp.n));
    s.d.resize(size_t(lp.n));
    s.y.resize(size_t(lp.m));
    for (const Setting& setting : kSettings) {
        if (Tvx_setIntParam(model, "Method", setting.method) != 0 ||
            Tvx_setIntParam(model, "Presolve", setting.presolve) != 0)
            fault(lp, setting, "a parameter could not be set");
        const int code = Tvx_solveProb(model);
        if (verbose && code != 0) std::fprintf(stderr, "Method %d Presolve %d: code %d\n", setting.method, setting.presolve, code);
        // Numerical difficulties of the simplex engines are an outcome, not judged here.
        if (code == -10001 || code == -10002 || code == -10003) {
            ++outcomes.numerical;
            continue;
        }
        if (code != 0) fault(lp, setting, "the solve returned code " + std::to_string(code));
        const int status = Tvx_getStatus(model);
        if (verbose) std::fprintf(stderr, "Method %d Presolve %d: status %d\n", setting.method, setting.presolve, status);
        if (status == kInfeasible || status == kUnbounded || status == kInfeasibleOrUnbounded) {
            concludedOther = &setting;
            ++outcomes.noOptimum;
            if (optimalSetting)
                fault(lp, setting, "status " + std::to_string(status) + " where Method " +
                                       std::to_string(optimalSetting->method) + " Presolve " +
                                       std::to_string(optimalSetting->presolve) + " found an optimum");
            continue;
        }
        if (status != kOptimal) {  // other outcomes are not judged
            ++outcomes.other;
            continue;
        }
        ++outcomes.optimal;
        if (concludedOther)
            fault(lp, setting, "optimal where Method " + std::to_string(concludedOther->method) + " Presolve " +
                                   std::to_string(concludedOther->presolve) + " found none");
        if (Tvx_getRealAttr(model, "PrimalObjVal", &s.objective) != 0 ||
            Tvx_getRealAttrArray(model, "PrimalSoln", 0, lp.n, s.x.data()) != 0 ||
            Tvx_getRealAttrArray(model, "ReducedCost", 0, lp.n, s.d.data()) != 0 ||
            (lp.m > 0 && Tvx_getRealAttrArray(model, "DualSoln", 0, lp.m, s.y.data()) != 0))
            fault(lp, setting, "the solution of an optimal result could not be read");
        if (verbose) std::fprintf(stderr, "  objective %.17g\n", s.objective);
        const std::string violation = tarvexfuzz::checkOptimal(lp, s);
        if (!violation.empty()) fault(lp, setting, violation);
        if (optimalCount++ == 0) {
            optimalObjective = s.objective;
            optimalSetting = &setting;
        } else if (std::fabs(s.objective - optimalObjective) >
                   tarvexfuzz::kRelTol * (1 + std::max(std::fabs(s.objective), std::fabs(optimalObjective)))) {
            fault(lp, setting, "objective " + std::to_string(s.objective) + " where Method " +
                                   std::to_string(optimalSetting->method) + " Presolve " +
                                   std::to_string(optimalSetting->presolve) + " found " +
                                   std::to_string(optimalObjective));
        }
    }
    return 0;
}
