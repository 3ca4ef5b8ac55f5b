// Writes seeds for the LP and task-file fuzz targets from model files: for each file that
// reads, OUT/lp/<name>.lp and OUT/task/<name>.tvx (parameters, model and, after a solve, the
// solution).   make_fuzz_seeds OUT model...
#include <filesystem>

#include "FuzzSupport.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path out = argv[1];
    Tvx_Mdl* model = tarvexfuzz::fuzzModel();
    for (int k = 2; k < argc; ++k) {
        if (Tvx_readProb(model, argv[k]) != 0) continue;
        const std::string stem = std::filesystem::path(argv[k]).filename().string();
        Tvx_writeProb(model, (out / "lp" / (stem + ".lp")).c_str());
        Tvx_solveProb(model);
        Tvx_writeTask(model, (out / "task" / (stem + ".tvx")).c_str(), 1, 1, 1);
    }
    Tvx_freeMdl(&model);
    return 0;
}
