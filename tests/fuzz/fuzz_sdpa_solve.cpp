// Solver on SDPA files: each input that reads as a semidefinite model of a few hundred
// entries is solved with small limits, with presolve on or off (by the input's hash), and its
// outcome judged: a code the interface documents, a status of the interface's table, and an
// OPTIMAL answer that passes the answer checker on the model read back through the interface: rows,
// the bounds of the diagonal blocks, X and Z = C - Σ yᵢAᵢ semidefinite, X•Z and the objective.
#include "SolveCheck.h"
#include "core/Exceptions.h"
#include "io/SdpaFileModel.h"

namespace {

constexpr tarvexfuzz::SolveSetting kSettings[] = {{-1, -1}, {-1, 0}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every element of a dense block is a column: headers beyond the solved size are refused
    // before the model is built (the reader's own check of the declared size).
    const std::string name = tarvexfuzz::inputFile(data, size, ".dat-s");
    Tarvo::SdpaData sdpa;
    try {
        Tarvo::readSdpa(name, sdpa, tarvexfuzz::kMaxSolvedColumns);
    } catch (const Tarvo::SolverBaseException&) {
        return 0;
    }
    Tvx_Mdl* model = tarvexfuzz::fuzzModel();
    if (Tvx_readProb(model, name.c_str()) != 0) return 0;
    const uint64_t hash = tarvexfuzz::inputHash(data, size);
    tarvexfuzz::solveAndCheck(model, data, size, kSettings[hash % std::size(kSettings)]);
    return 0;
}
