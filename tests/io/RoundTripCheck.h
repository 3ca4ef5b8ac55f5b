#pragma once
// Write-and-read-back of model files through the C interface: a model read from a file is
// solved, written as MPS and as LP, and each written file is read into a fresh model and solved
// again; a file that reads back as the same model gives the same status and objective. Shared
// by the round-trip test and its benchmark (bench/model_file_roundtrip.cpp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "tarvex.h"

namespace roundtrip {

// What one read (or write) and solve gave.
struct Outcome {
    int code = 0;       // of the read or the write; 0 when it was done
    int status = 0;     // of the solve (1 OPTIMAL, 2 INFEASIBLE, ...)
    double objective = 0.0;
    double seconds = 0.0;
};

// A model with its console off, freed with the object.
class QuietModel {
public:
    QuietModel() {
        Tvx_createMdl(&model_);
        Tvx_setLogToConsole(model_, 0);
    }
    ~QuietModel() { Tvx_freeMdl(&model_); }
    QuietModel(const QuietModel&) = delete;
    QuietModel& operator=(const QuietModel&) = delete;
    Tvx_Mdl* get() const { return model_; }

private:
    Tvx_Mdl* model_ = nullptr;
};

// Solves the model and takes its status and primal objective.
inline Outcome solve(Tvx_Mdl* model) {
    Outcome out;
    const auto start = std::chrono::steady_clock::now();
    out.code = Tvx_solveProb(model);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.status = Tvx_getStatus(model);
    Tvx_getRealAttr(model, "PrimalObjVal", &out.objective);
    return out;
}

// Reads the file into the model and solves it.
inline Outcome readAndSolve(Tvx_Mdl* model, const std::string& file) {
    Outcome out;
    out.code = Tvx_readProb(model, file.c_str());
    return out.code != 0 ? out : solve(model);
}

// The same answer: both done, the same status and, for an optimal one, objectives within
// `tolerance` relative to the larger of 1 and their size.
inline bool sameAnswer(const Outcome& a, const Outcome& b, double tolerance) {
    if (a.code != 0 || b.code != 0 || a.status != b.status) return false;
    if (a.status != 1) return true;
    return std::fabs(a.objective - b.objective) <= tolerance * std::max(1.0, std::fabs(a.objective));
}

// The answers of a model read from `file` and of the files written from it under `stem`
// (stem + ".mps", stem + ".lp").
struct RoundTrip {
    Outcome original, mps, lp;
    int mpsWrite = 0, lpWrite = 0;  // codes of the writes
};

// Reads and solves `file`, writes the model (as read, before the solve changes nothing of it)
// as MPS and as LP, and reads and solves each written file.
inline RoundTrip roundTrip(const std::string& file, const std::string& stem) {
    RoundTrip r;
    QuietModel model;
    r.original = readAndSolve(model.get(), file);
    if (r.original.code != 0) return r;
    const std::string mps = stem + ".mps", lp = stem + ".lp";
    r.mpsWrite = Tvx_writeProb(model.get(), mps.c_str());
    r.lpWrite = Tvx_writeProb(model.get(), lp.c_str());
    if (r.mpsWrite == 0) {
        QuietModel back;
        r.mps = readAndSolve(back.get(), mps);
    }
    if (r.lpWrite == 0) {
        QuietModel back;
        r.lp = readAndSolve(back.get(), lp);
    }
    return r;
}

}  // namespace roundtrip
