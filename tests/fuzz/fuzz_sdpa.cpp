// SDPA sparse reader and its conversion into the model store, through the interface.
#include "FuzzSupport.h"
#include "core/Exceptions.h"
#include "io/SdpaFileModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every element of a dense block becomes a column: a valid file of a few hundred bytes may
    // declare a model of several gigabytes (up to 2^26 elements), beyond this run's memory and
    // time budget (in this build a block of order 1024, a million columns, takes about 6 s to
    // convert, against the 10 s allowed per input). The reader refuses headers above 2^19
    // elements here (the same check that guards the larger limit); files within it are read
    // and converted through the interface.
    const std::string name = tarvexfuzz::inputFile(data, size, ".dat-s");
    Tarvo::SdpaData sdpa;
    try {
        Tarvo::readSdpa(name, sdpa, int64_t(1) << 19);
    } catch (const Tarvo::SolverBaseException&) {
        return 0;
    }
    tarvexfuzz::readModelFile(data, size, ".dat-s");
    return 0;
}
