#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

void KOLM_ORD_BUILD_GRAPH(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                          Arr1<int32_t> xadj, Arr1<int32_t> adjncy) {
    for (int32_t i = 1; i <= n + 1; ++i) xadj[i] = 0;
    // Degrees.
    for (int32_t j = 1; j <= n; ++j) {
        int32_t own = 0;
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
            const int32_t i = rowind[k];
            if (i == j) continue;
            ++xadj[i];
            ++own;
        }
        xadj[j] += own;
    }
    // Inclusive prefix sums: xadj(i) is the last slot of list i.
    for (int32_t i = 2; i <= n; ++i) xadj[i] += xadj[i - 1];
    xadj[n + 1] = xadj[n] + 1;
    // Fill every list from its end.
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
            const int32_t i = rowind[k];
            if (i == j) continue;
            adjncy[xadj[i]--] = j;
            adjncy[xadj[j]--] = i;
        }
    for (int32_t i = 1; i <= n; ++i) ++xadj[i];
}

}  // namespace Tarvo::Kolm
