#include "ipm/action/TvxIpsLinSol.h"

#include <cstring>
#include <vector>

namespace Tarvo {
namespace {

// An aligned copy of text with its terminating zero; TvxFatalError -2 when memory is short.
char* copyText(const char* text, int line) {
    const char* source = text ? text : "";
    const size_t bytes = std::strlen(source) + 1;
    auto* copy = static_cast<char*>(ipsAlignedAlloc(bytes));
    if (!copy) ipsFatal(kTvxIpsLinSolUnit, line, -2);
    std::memcpy(copy, source, bytes);
    return copy;
}

}  // namespace

TvxIpsLinSol::TvxIpsLinSol(const char* nameText, const char* descriptionText, int32_t type) : matrixType(type) {
    name = copyText(nameText, __LINE__);
    try {
        description = copyText(descriptionText, __LINE__);
    } catch (...) {
        ipsAlignedFree(name);
        throw;
    }
}

TvxIpsLinSol::~TvxIpsLinSol() {
    ipsAlignedFree(name);
    ipsAlignedFree(description);
}

int TvxIpsLinSol::release(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSol::init(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSol::reset(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSol::print(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) { notProvided(__LINE__); }
int TvxIpsLinSol::update(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsLinSol::analyze(TvxIpsContext*, TvxMatCmp*, int32_t*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSol::factorize(TvxIpsContext*, TvxMatCmp*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSol::tightenPivot(TvxIpsContext*, TvxMatCmp*, int32_t*) { notProvided(__LINE__); }
int TvxIpsLinSol::solve(TvxIpsContext*, TvxMatCmp*, const double*, int32_t, double*, int32_t, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsLinSol::sparseSolve(TvxIpsContext*, TvxMatCmp*, int32_t, const int32_t*, const int32_t*, const double*,
                              int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsLinSol::sparseSolveAlt(TvxIpsContext*, TvxMatCmp*, int32_t, const int32_t*, const int32_t*,
                                 const double*, int32_t*) {
    notProvided(__LINE__);
}

int TvxIpsLinSol::releaseIfInitialized(TvxIpsContext* ctx) {
    if (hasReset() == 1 && initialised) {
        const int code = reset(ctx);
        if (code != 0) return code;
    }
    initialised = 0;
    return 0;
}

void TvxIpsLinSol::partitionOrdering(int32_t base, int32_t count, int32_t* permutation) const {
    const int32_t split = reorderSplit;
    if (split <= 0 || count <= 0) return;
    // Sorting the pairs (offset, key) by key, with key i for offsets above the split and
    // count + i for the others, is a stable partition of the segment.
    std::vector<int32_t> ordered;
    ordered.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        if (permutation[i] - base > split) ordered.push_back(permutation[i]);
    for (int32_t i = 0; i < count; ++i)
        if (permutation[i] - base <= split) ordered.push_back(permutation[i]);
    std::memcpy(permutation, ordered.data(), size_t(count) * sizeof(int32_t));
}

}  // namespace Tarvo
