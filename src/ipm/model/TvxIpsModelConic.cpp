#include "ipm/model/TvxIpsModelKinds.h"

namespace Tarvo {
namespace {

int32_t markOf(const int32_t* marks, int32_t j) { return marks && marks[j] ? 1 : 0; }

}  // namespace

int TvxIpsModelConic::isVarFiltered(int32_t j, int32_t k) const {
    const int32_t s = markOf(singletonMark, j), c = markOf(denseConeMark, j), d = markOf(denseColumnMark, j);
    switch (k) {
        case 0: return 0;
        case 1: return s || c;
        case 2: return s || !c;
        case 3: return !s;
        case 4: return s || d;
        case 5: return s || !d;
        case 6: return s;
        case 7: return !s;
        default: ipsFatal(kTvxIpsModelConicUnit, __LINE__, -1);
    }
}

int32_t TvxIpsModelConic::countMembers(int32_t first, int32_t size, int32_t k) const {
    if (k == 0) return size;
    int32_t kept = 0;
    for (int32_t j = first; j < first + size; ++j) kept += isVarFiltered(j, k) ? 0 : 1;
    return kept;
}

int32_t TvxIpsModelConic::quadConeSize(int32_t i, int32_t k) const {
    return countMembers(quadConeFirst[i], quadConeSizes[i], k);
}

int32_t TvxIpsModelConic::roQuadConeSize(int32_t i, int32_t k) const {
    return countMembers(rotConeFirst[i], rotConeSizes[i], k);
}

double getDenseColumnRatio(int32_t dimension) {
    if (dimension <= 500) return 0.75;
    if (dimension <= 1000) return 0.5;
    if (dimension <= 2000) return 0.1;
    if (dimension <= 10000) return 0.05;
    if (dimension <= 20000) return 0.01;
    if (dimension <= 100000) return 0.002;
    if (dimension <= 1000000) return 0.001;
    return 0.0005;
}

}  // namespace Tarvo
