#pragma once
// Shared frame of the fuzz targets that solve the model file they read: the solve runs with
// small limits (one thread, "MaxTime", iteration limits) so that no input runs long, its code
// must be one the interface documents, and an OPTIMAL answer must pass the answer checker on
// the model as the interface gives it back. Any fault prints what went wrong and aborts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "FuzzSupport.h"
#include "StoreExtras.h"

namespace tarvexfuzz {

// Larger models are read but not solved: the checker reads every pair of Q through the
// interface, and a solve under the sanitizers must stay well inside the time per input.
constexpr int kMaxSolvedColumns = 400;
constexpr int kMaxSolvedRows = 400;
constexpr int kMaxSolvedElements = 4000;

// The checker's figures are relative, as the solve's final check is (within 1e-6 by the
// default "SPX/PrimalTolerance" and "SPX/DualTolerance"); they are scaled a little
// differently (rows of linear and second-order cone models by their side, not by their
// largest term), hence the margin.
constexpr double kCheckTolerance = 1e-5;

// One setting of a solve, chosen by the input's hash so that every setting meets every kind
// of file over a run.
struct SolveSetting {
    int method, presolve;
};

// Outcomes over the run, printed at exit.
struct SolveOutcomes {
    long skipped = 0, optimal = 0, noOptimum = 0, other = 0, unknownWithSuccess = 0;
    std::map<int, long> codes;
    ~SolveOutcomes() {
        std::fprintf(stderr,
                     "solve outcomes: %ld too large to solve, %ld optimal (checked), %ld infeasible or unbounded, "
                     "%ld other (%ld of them UNKNOWN with code 0);",
                     skipped, optimal, noOptimum, other, unknownWithSuccess);
        for (auto [code, count] : codes) std::fprintf(stderr, " code %d: %ld", code, count);
        std::fprintf(stderr, "\n");
    }
};
inline SolveOutcomes& solveOutcomes() {
    static SolveOutcomes outcomes;
    return outcomes;
}

inline uint64_t inputHash(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 1099511628211ull;
    return h;
}

[[noreturn]] inline void solveFault(const uint8_t* data, size_t size, const SolveSetting& s, const std::string& what) {
    std::fprintf(stderr, "solve fault (Method %d, Presolve %d): %s\ninput (%zu bytes):\n", s.method, s.presolve,
                 what.c_str(), size);
    std::fwrite(data, 1, std::min<size_t>(size, 4096), stderr);
    std::fprintf(stderr, "\n");
    std::abort();
}

// A code with a text of its own in the interface's table.
inline bool documentedCode(int code) {
    char text[TVX_EXPLAIN_BUFSIZE] = {0};
    Tvx_explainResult(nullptr, code, text);
    return std::strcmp(text, "Unrecognized result code.") != 0;
}

// Solves the model just read with the setting and limits, and judges the outcome.
inline void solveAndCheck(Tvx_Mdl* model, const uint8_t* data, size_t size, const SolveSetting& setting) {
    SolveOutcomes& outcomes = solveOutcomes();
    const int n = Tvx_getNumCols(model), m = Tvx_getNumRows(model), elements = Tvx_getNumElements(model);
    if (n > kMaxSolvedColumns || m > kMaxSolvedRows || elements > kMaxSolvedElements) {
        ++outcomes.skipped;
        return;
    }
    // Integer columns are relaxed: the mixed-integer solver is a plug-in this run does not have.
    for (int j = 0; j < n; ++j) {
        int integer = 0;
        if (Tvx_getIntAttrIndex(model, "IsInteger", j, &integer) == 0 && integer != 0)
            Tvx_setIntAttrIndex(model, "IsInteger", j, 0);
    }
    if (Tvx_setIntParam(model, "NumThreads", 1) != 0 || Tvx_setIntParam(model, "Method", setting.method) != 0 ||
        Tvx_setIntParam(model, "Presolve", setting.presolve) != 0 || Tvx_setRealParam(model, "MaxTime", 1.0) != 0 ||
        Tvx_setIntParam(model, "SPX/MaxIterations", 20000) != 0 || Tvx_setIntParam(model, "IPM/MaxIterations", 200) != 0)
        solveFault(data, size, setting, "a parameter could not be set");

    const int code = Tvx_solveProb(model);
    const int status = Tvx_getStatus(model);
    ++outcomes.codes[code];
    if (!documentedCode(code)) solveFault(data, size, setting, "the solve returned the undocumented code " + std::to_string(code));
    if (status < -1 || status > 5) solveFault(data, size, setting, "status " + std::to_string(status));
    // UNKNOWN with success is how a flow reports an interior run that ended without a verdict
    // (the semidefinite flow does so by design): counted, not judged.
    if (code == 0 && status == 0) ++outcomes.unknownWithSuccess;
    if (status == 2 || status == 3 || status == 4) ++outcomes.noOptimum;
    if (status != 1) {
        if (status < 2 || status > 4) ++outcomes.other;
        return;
    }
    ++outcomes.optimal;
    const answercheck::Report report = answercheck::checkAnswer(model, answercheck::storeExtras(model));
    if (!report.passes(kCheckTolerance))
        solveFault(data, size, setting, "OPTIMAL (code " + std::to_string(code) + ") fails the check: " + report.describe());
}

}  // namespace tarvexfuzz
