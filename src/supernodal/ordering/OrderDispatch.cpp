// The ordering dispatcher: checks, work arrays and passes of each method; the METIS
// self-test; and the ordering entry with its index-base conversion.
#include <metis.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "core/AbandonableCall.h"
#include "core/MetisLock.h"
#include "supernodal/Kolm.h"
#include "supernodal/KolmStop.h"
#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

namespace {

// True when colptr/rowind is a 1-based pattern of order n (pointers non-decreasing from 1,
// every index in 1..n).
bool patternValid(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind) {
    if (colptr[1] != 1) return false;
    for (int32_t j = 1; j <= n; ++j) {
        if (colptr[j + 1] < colptr[j]) return false;
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k)
            if (rowind[k] < 1 || rowind[k] > n) return false;
    }
    return true;
}

// Drops repeated neighbours (a pair stored twice) so that no list holds a vertex twice;
// nothing changes for a valid one-triangle pattern. Returns an allocation status.
int32_t removeRepeatedNeighbours(int32_t n, Arr1<int32_t> xadj, Arr1<int32_t> adjncy) {
    KArray<int32_t> mark;
    if (int32_t st = mark.allocateFilled(1, n, 0)) return st;
    int32_t out = 1, start = xadj[1];
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t end = xadj[i + 1];
        xadj[i] = out;
        for (int32_t p = start; p < end; ++p) {
            const int32_t v = adjncy[p];
            if (mark[v] == i) continue;
            mark[v] = i;
            adjncy[out++] = v;
        }
        start = end;
    }
    xadj[n + 1] = out;
    return 0;
}

// METIS option entries other than its nested-dissection defaults: random matching,
// two-sided node refinement, 10 refinement passes, seed 0, one separator per level,
// imbalance 30, numbering as given.
void setMetisOptions(idx_t* options, idx_t numbering) {
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_CTYPE] = 0;
    options[METIS_OPTION_RTYPE] = 2;
    options[METIS_OPTION_NITER] = 10;
    options[METIS_OPTION_SEED] = 0;
    options[METIS_OPTION_NO2HOP] = 0;
    options[METIS_OPTION_NSEPS] = 1;
    options[METIS_OPTION_UFACTOR] = 30;
    options[METIS_OPTION_NUMBERING] = numbering;
}

void orderByApproxMinDegree(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                            Arr1<int32_t> perm, int64_t L, KOLM_ORDER_INFO& info) {
    info.workspace_len = L;
    KArray<int32_t> len, control, pe, iw;
    int32_t st = L > INT_MAX ? kAllocFailed : 0;
    if (st || (st = len.allocate(n)) || (st = control.allocate(10)) ||
        (st = pe.allocate(int64_t(n) + 1)) || (st = iw.allocate(L))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    KOLM_ORD_BUILD_GRAPH(n, colptr, rowind, pe.at(1), iw.at(1));
    if ((st = removeRepeatedNeighbours(n, pe.at(1), iw.at(1)))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    for (int32_t i = 1; i <= n; ++i) len[i] = pe[i + 1] - pe[i];
    int32_t pfree = pe[n + 1];
    const int32_t values[10] = {6, 6, -1, 1, INT_MAX, 0, 0, 0, 0, 0};
    std::copy(values, values + 10, control.data());
    KOLM_ORD_APPROX_MIN_DEGREE(n, L, pe.at(1), pfree, len.at(1), iw.at(1), perm, control.data(),
                               info);
}

// The arrays of one METIS_NodeND call, owned by the call, so that a call the caller stopped
// waiting for (runAbandonable) still owns what it reads and writes.
struct NodeNdCall {
    KArray<int32_t> xadj, adjncy, order, inverse;
    idx_t options[METIS_NOPTIONS];
    idx_t nvtxs = 0;
    int rc = METIS_ERROR;

    void run() {
        std::lock_guard<std::mutex> turn(metisLock());
        rc = METIS_NodeND(&nvtxs, xadj.data(), adjncy.data(), nullptr, options, order.data(), inverse.data());
    }
};

// METIS takes some 0.2 us per adjacency entry and 15 us per vertex (731 vertices and 23000
// entries: 9 ms; 3623 and 71000: 75 ms). An ordering of less work than this, some 20 ms, runs
// on the caller: a thread of its own costs a start and two hand-overs, and on a busy machine
// each waits for a core, which made a small run's time vary by tens of milliseconds.
constexpr double kMetisVertexEntries = 75.0;
constexpr double kMetisWorkOnCaller = 100000.0;

// Runs the call. Under the calling thread's stop probe (KolmStop.h) a large ordering, which
// METIS cannot interrupt, runs on a thread of its own and the wait ends when the probe answers
// true. False when stopped.
bool runStoppable(const std::shared_ptr<NodeNdCall>& call, int64_t entries) {
    const void* context = nullptr;
    const StopProbe probe = currentStopProbe(&context);
    if (!probe || double(entries) + kMetisVertexEntries * double(call->nvtxs) < kMetisWorkOnCaller) {
        call->run();
        return true;
    }
    return runAbandonable([call] { call->run(); }, [probe, context] { return probe(context); });
}

void orderByNestedDissection(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                             Arr1<int32_t> perm, int64_t L, KOLM_ORDER_INFO& info) {
    info.workspace_len = L;
    std::shared_ptr<NodeNdCall> call;
    try {
        call = std::make_shared<NodeNdCall>();
    } catch (const std::bad_alloc&) {
        info.flag = -1;
        info.stat = kAllocFailed;
        return;
    }
    int32_t st = L > INT_MAX ? kAllocFailed : 0;
    if (st || (st = call->xadj.allocate(int64_t(n) + 1)) || (st = call->adjncy.allocate(std::max<int64_t>(L, 1))) ||
        (st = call->order.allocate(n)) || (st = call->inverse.allocate(n))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    KOLM_ORD_BUILD_GRAPH(n, colptr, rowind, call->xadj.at(1), call->adjncy.at(1));
    if ((st = removeRepeatedNeighbours(n, call->xadj.at(1), call->adjncy.at(1)))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    setMetisOptions(call->options, 1);
    call->nvtxs = n;
    info.num_singular = -1;
    info.num_dense = -1;
    info.num_compress = 0;
    bool ended = false;
    try {
        ended = runStoppable(call, call->xadj[int64_t(n) + 1] - 1);
    } catch (const std::bad_alloc&) {
        info.flag = -1;
        info.stat = kAllocFailed;
        return;
    }
    if (!ended) {
        info.flag = kKolmStopped;
        return;
    }
    // A refusal of METIS is an error of the ordering, not an order.
    if (call->rc == METIS_ERROR_MEMORY) {
        info.flag = -1;
        info.stat = kAllocFailed;
    } else if (call->rc != METIS_OK) {
        info.flag = -5;
    } else {
        std::copy(call->inverse.data(), call->inverse.data() + n, perm.at(1));
    }
}

// Builds the count-prefixed lists of method 2 or 4 in storage of L words (keeping the
// diagonal when keepDiagonal); false with flag -1 when an allocation fails.
bool buildListForm(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                   KArray<int32_t>& lptr, KArray<int32_t>& lstore, int64_t L, bool keepDiagonal,
                   int32_t* ndiag, KArray<int32_t>* diagFlag, KOLM_ORDER_INFO& info) {
    int32_t st = L > INT_MAX ? kAllocFailed : 0;
    if (st || (diagFlag && (st = diagFlag->allocate(n))) || (st = lptr.allocate(int64_t(n) + 1)) ||
        (st = lstore.allocate(std::max<int64_t>(L, 1)))) {
        info.flag = -1;
        info.stat = st;
        return false;
    }
    KOLM_ORD_BUILD_LISTS(n, colptr, rowind, lptr.at(1), lstore.at(1), keepDiagonal ? 0 : -1, ndiag,
                         diagFlag ? Arr1<int32_t>(diagFlag->at(1)) : Arr1<int32_t>());
    if ((st = removeRepeatedListEntries(n, lptr.at(1), lstore.at(1)))) {
        info.flag = -1;
        info.stat = st;
        return false;
    }
    return true;
}

void orderByMinimumDegree(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                          Arr1<int32_t> perm, int64_t L, const ORDER_OPTIONS_STRUCT& control,
                          KOLM_ORDER_INFO& info) {
    KArray<int32_t> nv, lptr, lstore;
    if (int32_t st = nv.allocate(n)) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    if (!buildListForm(n, colptr, rowind, lptr, lstore, L, false, nullptr, nullptr, info)) return;
    for (int32_t i = 1; i <= n; ++i)
        if (lstore[lptr[i]] == 0) lptr[i] = 0;
    int32_t lfree = lptr[n + 1];
    const double denseRatio = double(float(control.dense_percent) / 100.0f);
    int64_t lstoreLen = lstore.size();
    KOLM_ORD_MINIMUM_DEGREE(n, lptr.at(1), lstore, lstoreLen, lfree, nv.at(1), INT_MAX,
                            info.num_compress, denseRatio, info);
    if (info.flag < 0) return;
    // Every merged variable points straight at its principal.
    for (int32_t i = 1; i <= n; ++i) {
        if (nv[i] != 0) continue;
        int32_t j = i;
        for (int32_t steps = 0; nv[j] == 0 && steps <= n; ++steps) j = -lptr[j];
        lptr[i] = -j;
    }
    info.num_singular = -1;
    KOLM_ORD_TREE_ORDER(n, lptr.at(1), nv.at(1), perm, control.tree_option, info);
}

void orderByPivotPairs(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                       Arr1<int32_t> perm, int64_t L, const ORDER_OPTIONS_STRUCT& control,
                       KOLM_ORDER_INFO& info) {
    KArray<int32_t> diagFlag, lptr, lstore, pdeg, plink;
    int32_t ndiag = 0;
    if (!buildListForm(n, colptr, rowind, lptr, lstore, L, true, &ndiag, &diagFlag, info)) return;
    if (int32_t st = pdeg.allocate(n); st || (st = plink.allocate(n))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    int32_t lfree = lptr[n + 1];
    if (ndiag == 0) info.flag = 1;
    int64_t lstoreLen = lstore.size();
    KOLM_ORD_PIVOT_PAIRS(n, lptr.at(1), lstore, lstoreLen, lfree, control.pair_search_limit,
                         pdeg.at(1), diagFlag.at(1), plink.at(1), info);
    info.workspace_len = lstoreLen;
    info.num_dense = -1;
    if (info.flag >= 0)
        KOLM_ORD_PAIR_TREE_ORDER(n, plink.at(1), pdeg.at(1), diagFlag.at(1), perm,
                                 control.tree_option, info);
}

}  // namespace

bool KOLM_ORD_METIS_SELF_TEST() {
    idx_t xadj[16] = {0, 2, 5, 8, 11, 13, 16, 20, 24, 28, 31, 33, 36, 39, 42, 44};
    idx_t adjncy[44] = {5, 1, 6, 2, 0,  1, 3, 7,  4, 2, 8,  3,  9,  0,  6,  10, 1,  5, 7, 11, 2, 6,
                        8, 12, 3, 7, 9, 13, 4, 8, 14, 5, 11, 6, 10, 12, 7, 11, 13, 8, 12, 14, 9, 13};
    idx_t options[METIS_NOPTIONS];
    setMetisOptions(options, 0);
    options[METIS_OPTION_DBGLVL] = 0;
    idx_t perm[15], iperm[15];
    std::fill(iperm, iperm + 15, idx_t(-1));
    idx_t nvtxs = 15;
    std::lock_guard<std::mutex> turn(metisLock());
    METIS_NodeND(&nvtxs, xadj, adjncy, nullptr, options, perm, iperm);
    return iperm[0] != -1;
}

void KOLM_ORD_COMPUTE_ORDER(int32_t method, int32_t n, Arr1<const int32_t> colptr,
                            Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                            const ORDER_OPTIONS_STRUCT& control, KOLM_ORDER_INFO& info,
                            const int32_t* min_workspace) {
    info = defaultOrderInfo();
    info.stat = 0;
    if (n < 1) {
        info.flag = -3;
        return;
    }
    if (!perm) {
        info.flag = kOrderInvalidInput;
        return;
    }
    if (n == 1) {
        perm[1] = 1;
        return;
    }
    if (method != 1 && method != 2 && method != 4 && method != 5) {
        info.flag = kOrderMethodUnavailable;
        return;
    }
    if (!colptr || !rowind || !patternValid(n, colptr, rowind)) {
        info.flag = kOrderInvalidInput;
        return;
    }
    if (method == 5 && !KOLM_ORD_METIS_SELF_TEST()) {
        info.flag = -5;
        return;
    }
    const int64_t pointerEnd = colptr[n + 1];  // nnz + 1
    int64_t L = method == 1   ? int64_t(n) + 2 * pointerEnd
                : method == 2 ? int64_t(n) + 2 * pointerEnd - 1
                : method == 4 ? int64_t(n) + 4 * pointerEnd - 4
                              : 2 * pointerEnd - 2;
    if (min_workspace && *min_workspace >= 1) L = std::max<int64_t>(L, *min_workspace);
    if (method == 1)
        orderByApproxMinDegree(n, colptr, rowind, perm, L, info);
    else if (method == 2)
        orderByMinimumDegree(n, colptr, rowind, perm, L, control, info);
    else if (method == 4)
        orderByPivotPairs(n, colptr, rowind, perm, L, control, info);
    else
        orderByNestedDissection(n, colptr, rowind, perm, L, info);
}

}  // namespace Tarvo::Kolm

using namespace Tarvo::Kolm;

extern "C" void KOLM_ORDER(int32_t method, int32_t n, const int32_t* colptr,
                           const int32_t* rowind, int32_t* perm, const KOLM_ORDER_OPTIONS* options,
                           KOLM_ORDER_INFO* info) {
    KOLM_ORDER_INFO local = defaultOrderInfo();
    KOLM_ORDER_OPTIONS defaults;
    KOLM_ORDER_DEFAULT_OPTIONS(&defaults);
    ORDER_OPTIONS_STRUCT control;
    logical32 oneBasedIn = 0, oneBasedOut = 0;
    int32_t minWorkspace = 0;
    KOLM_ORDER_OPTIONS_TO_INTERNAL(options ? *options : defaults, control, oneBasedIn, oneBasedOut,
                                   minWorkspace);
    KArray<int32_t> colptr1, rowind1;
    const int32_t* cp = colptr;
    const int32_t* ri = rowind;
    bool ready = true;
    if (n >= 1 && !isTrue(oneBasedIn)) {
        // 1-based private copies; a negative entry count is not a pattern.
        const int64_t nnz = colptr ? int64_t(colptr[n]) : -1;
        if (!colptr || (nnz > 0 && !rowind) || nnz < 0) {
            local.flag = kOrderInvalidInput;
            ready = false;
        } else if (int32_t st = colptr1.allocate(int64_t(n) + 1)) {
            local.flag = -1;
            local.stat = st;
            ready = false;
        } else if (int32_t st2 = rowind1.allocate(nnz)) {
            local.flag = -1;
            local.stat = st2;
            ready = false;
        } else {
            for (int32_t i = 0; i <= n; ++i) colptr1.data()[i] = colptr[i] + 1;
            for (int64_t k = 0; k < nnz; ++k) rowind1.data()[k] = rowind[k] + 1;
            cp = colptr1.data();
            ri = rowind1.data();
        }
    }
    if (ready)
        KOLM_ORD_COMPUTE_ORDER(method, n, cp, ri, perm, control, local,
                               minWorkspace >= 1 ? &minWorkspace : nullptr);
    if (!isTrue(oneBasedOut) && perm && n >= 1 && local.flag >= 0)
        for (int32_t i = 0; i < n; ++i) perm[i] = std::abs(perm[i]) - 1;
    if (info) KOLM_ORDER_INFO_COPY(local, *info);
}
