// SDPA sparse reader and its conversion into the model store, through the interface.
#include "FuzzSupport.h"
#include "core/Exceptions.h"
#include "io/SdpaFileModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every element of a dense block becomes a column: a valid file may declare a model of
    // several gigabytes (up to 2^26 elements), beyond this run's memory budget. Such files
    // are read, but not converted.
    const std::string name = tarvexfuzz::inputFile(data, size, ".dat-s");
    Tarvo::SdpaData sdpa;
    try {
        Tarvo::readSdpa(name, sdpa);
    } catch (const Tarvo::SolverBaseException&) {
        return 0;
    }
    int64_t columns = 0;
    for (int32_t k = 1; k <= sdpa.objective.blockCount; ++k) {
        const int64_t n = sdpa.objective.block(k).order;
        columns += sdpa.objective.block(k).kind == Tarvo::SdpBlockKind::Dense ? n * n : n;
    }
    if (columns <= (int64_t(1) << 22)) tarvexfuzz::readModelFile(data, size, ".dat-s");
    return 0;
}
