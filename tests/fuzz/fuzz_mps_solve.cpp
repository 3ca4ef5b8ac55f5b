// Solver on MPS and QPS files: each input that reads as a model of at most a few hundred
// columns and rows is solved with small limits under one of six settings (chosen by the
// input's hash) and its outcome judged: a code the interface documents, a status of the
// interface's table, and an OPTIMAL answer that passes the answer checker on the model read
// back through the interface (its quadratic objective, cones and bounds included).
#include "SolveCheck.h"

namespace {

constexpr tarvexfuzz::SolveSetting kSettings[] = {{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {1, 0}, {2, 0}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tvx_Mdl* model = tarvexfuzz::fuzzModel();
    const std::string name = tarvexfuzz::inputFile(data, size, ".mps");
    if (Tvx_readProb(model, name.c_str()) != 0) return 0;
    const uint64_t hash = tarvexfuzz::inputHash(data, size);
    tarvexfuzz::solveAndCheck(model, data, size, kSettings[hash % std::size(kSettings)]);
    return 0;
}
