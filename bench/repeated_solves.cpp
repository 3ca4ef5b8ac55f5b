// One model solved several times in one process, each time by a fresh model through the C
// interface: per solve the status, the objective to the last bit and the iteration counts, and
// whether every solve repeated the first. Results that change from one solve to the next come
// from state left by an earlier solve or from rules on measured times.
// Usage: bench_repeated_solves <model file> [solves, default 8] [name=value ...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "BenchSettings.h"
#include "tarvex.h"

namespace {

struct Outcome {
    int status = 0;
    double objective = 0;
    int interior = 0, simplex = 0;
    bool operator==(const Outcome& o) const {
        return status == o.status && objective == o.objective && interior == o.interior && simplex == o.simplex;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <model file> [solves] [name=value ...]\n", argv[0]);
        return 2;
    }
    ensureBenchInstallationHome();
    int solves = 8, first = 2;
    if (argc > 2 && std::strchr(argv[2], '=') == nullptr) solves = std::atoi(argv[2]), first = 3;
    std::vector<Outcome> outcomes;
    std::printf("solve,status,objective,interior iterations,simplex iterations\n");
    for (int k = 0; k < solves; ++k) {
        Tvx_Mdl* model = nullptr;
        Tvx_createMdl(&model);
        if (!model) return 1;
        Tvx_setLogToConsole(model, 0);
        if (Tvx_readProb(model, argv[1]) != 0) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        for (int a = first; a < argc; ++a)
            if (!applyBenchSetting(model, argv[a])) std::fprintf(stderr, "setting %s refused\n", argv[a]);
        const TvxResult code = Tvx_solveProb(model);
        Outcome o;
        o.status = Tvx_getStatus(model);
        Tvx_getRealAttr(model, "PrimalObjVal", &o.objective);
        Tvx_getIntAttr(model, "IPM/NumIters", &o.interior);
        Tvx_getIntAttr(model, "SPX/NumIters", &o.simplex);
        std::printf("%d,%d,%.17g,%d,%d%s\n", k + 1, o.status, o.objective, o.interior, o.simplex,
                    code == 0 ? "" : (",code " + std::to_string(code)).c_str());
        outcomes.push_back(o);
        Tvx_freeMdl(&model);
    }
    int same = 0;
    for (const Outcome& o : outcomes) same += o == outcomes.front() ? 1 : 0;
    std::printf("%d of %d solves repeat the first\n", same, solves);
    return 0;
}
