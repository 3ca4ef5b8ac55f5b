// Block constraints on the elimination order: runs of consecutive positions whose columns
// stay together, in order and inside one supernode. Blocks travel through the analysis as
// codes per position (1 start, 2 end, 3 both, 0 inside); the columns of a block are linked
// in the pattern so that they form a chain of the elimination tree.
#include "supernodal/analysis/AnalysisSteps.h"

namespace Tarvo::Kolm {

void mark_blocks(int32_t n, Arr1<const int32_t> iperm, Arr1<const int32_t> block_len,
                 Arr1<int32_t> code) {
    code[1] = 1;
    for (int32_t p = 2; p <= n; ++p) code[p] = 0;
    int64_t remaining = int64_t(block_len[iperm[1]]) - 1;
    for (int32_t p = 2; p <= n; ++p) {
        if (remaining == 0) {
            code[p - 1] += 2;
            code[p] += 1;
            remaining = block_len[iperm[p]];
        }
        --remaining;
    }
    code[n] += 2;
}

int32_t link_block_columns(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                           KArray<int32_t>& bigColptr, KArray<int32_t>& bigRowind,
                           Arr1<int32_t> perm, Arr1<int32_t> iperm, Arr1<int32_t> code) {
    KArray<int32_t> order, newCode;
    int32_t st = 0;
    const int64_t nnz = int64_t(colptr[n + 1]) - 1;
    if ((st = order.allocate(n)) || (st = newCode.allocate(n)) ||
        (st = bigColptr.allocate(int64_t(n) + 1)) || (st = bigRowind.allocate(nnz + 2 * int64_t(n))))
        return st;
    auto empty = [&](int32_t c) { return colptr[c] == colptr[c + 1]; };
    int32_t out = 0;
    for (int32_t p = 1; p <= n;) {
        int32_t end = p;
        while (end < n && (code[end] & 2) == 0) ++end;
        const int32_t first = out + 1;
        for (int32_t q = p; q <= end; ++q)
            if (!empty(iperm[q])) {
                order[++out] = iperm[q];
                newCode[out] = 0;
            }
        if (out >= first) {
            newCode[first] |= 1;
            newCode[out] |= 2;
        }
        p = end + 1;
    }
    for (int32_t p = 1; p <= n; ++p)
        if (empty(iperm[p])) {
            order[++out] = iperm[p];
            newCode[out] = 3;
        }
    for (int32_t p = 1; p <= n; ++p) {
        iperm[p] = order[p];
        perm[iperm[p]] = p;
        code[p] = newCode[p];
    }
    // The pattern with the links between consecutive columns of a block.
    int64_t fill = 1;
    for (int32_t c = 1; c <= n; ++c) {
        bigColptr[c] = int32_t(fill);
        for (int32_t k = colptr[c]; k < colptr[c + 1]; ++k) bigRowind[fill++] = rowind[k];
        const int32_t p = perm[c], k = code[p];
        if (k == 3) continue;
        auto addUnlessHeld = [&](int32_t r) {
            for (int32_t q = colptr[c]; q < colptr[c + 1]; ++q)
                if (rowind[q] == r) return;
            bigRowind[fill++] = r;
        };
        if ((k & 1) == 0) addUnlessHeld(iperm[p - 1]);
        if ((k & 2) == 0) addUnlessHeld(iperm[p + 1]);
    }
    bigColptr[n + 1] = int32_t(fill);
    return 0;
}

void unmark_blocks(int32_t n, Arr1<const int32_t> perm, Arr1<const int32_t> code,
                   Arr1<int32_t> lengthByPosition, Arr1<int32_t> block_len) {
    int32_t len = 0, start = 1;
    for (int32_t p = 1; p <= n; ++p) {
        switch (code[p]) {
            case 0: ++len; break;
            case 1: len = 1; start = p; break;
            case 2:
                ++len;
                for (int32_t q = start; q <= p; ++q) lengthByPosition[q] = len;
                break;
            default: lengthByPosition[p] = 1; break;
        }
    }
    for (int32_t i = 1; i <= n; ++i) block_len[i] = lengthByPosition[perm[i]];
}

}  // namespace Tarvo::Kolm
