#include "supernodal/KolmMatrix.h"

namespace Tarvo::Kolm {

void symmetricTriangleProduct(int32_t n, const int32_t* colptr, const int32_t* rowind,
                              const double* values, const double* x, double* y) {
    for (int32_t i = 0; i < n; ++i) y[i] = 0.0;
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t k = colptr[j - 1]; k < colptr[j]; ++k) {
            const int32_t i = rowind[k - 1];
            const double v = values[k - 1];
            y[i - 1] += v * x[j - 1];
            if (i != j) y[j - 1] += v * x[i - 1];
        }
}

}  // namespace Tarvo::Kolm
