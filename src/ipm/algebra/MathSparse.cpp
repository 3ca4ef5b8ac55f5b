// Matrix-vector products of compressed sparse matrices. Two kernels serve the four general
// products: a gather (each output entry is the dot product of one major vector with x) and
// a scatter (each major vector, scaled by its x entry, is added into y); the symmetric
// products run one pass that does both.
#include <omp.h>

#include "ipm/algebra/MathLibrary.h"

namespace Tarvo {
namespace {

// Below this many entries a parallel region costs more than it saves.
constexpr int64_t kParallelEntries = 200000;

void scaleOutput(int32_t n, double beta, double* y) {
    if (beta == 1.0) return;
    if (beta == 0.0) {
        for (int32_t i = 0; i < n; ++i) y[i] = 0.0;
    } else {
        for (int32_t i = 0; i < n; ++i) y[i] *= beta;
    }
}

// y[i] = alpha * (major vector i) . x + beta * y[i] for i < majors.
void gatherProduct(int32_t majors, double alpha, const double* values, const int32_t* indices,
                   const int32_t* starts, const double* x, double beta, double* y) {
    if (majors <= 0) return;
    auto row = [&](int32_t i) {
        double sum = 0.0;
        for (int32_t k = starts[i]; k < starts[i + 1]; ++k) sum += values[k] * x[indices[k]];
        y[i] = beta == 0.0 ? alpha * sum : alpha * sum + beta * y[i];
    };
    const int64_t entries = int64_t(starts[majors]) - starts[0];
    if (entries >= kParallelEntries && omp_get_max_threads() > 1 && !omp_in_parallel()) {
#pragma omp parallel for schedule(static)
        for (int32_t i = 0; i < majors; ++i) row(i);
    } else {
        for (int32_t i = 0; i < majors; ++i) row(i);
    }
}

// y = alpha * sum over major vectors j of x[j] * (vector j) + beta * y, y of minors entries.
void scatterProduct(int32_t majors, int32_t minors, double alpha, const double* values,
                    const int32_t* indices, const int32_t* starts, const double* x, double beta,
                    double* y) {
    scaleOutput(minors, beta, y);
    for (int32_t j = 0; j < majors; ++j) {
        const double xj = alpha * x[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) y[indices[k]] += values[k] * xj;
    }
}

// Symmetric S with one triangle stored per major vector: entries whose minor index lies on
// the stored side (below or equal the major number when `belowOrOn`, else above or equal)
// stand for themselves and their mirror.
void symmetricProduct(int32_t n, double alpha, const double* values, const int32_t* indices,
                      const int32_t* starts, const double* x, double beta, double* y,
                      bool belowOrOn) {
    if (n <= 0) return;
    scaleOutput(n, beta, y);
    for (int32_t i = 0; i < n; ++i) {
        const double xi = alpha * x[i];
        double sum = 0.0;
        for (int32_t k = starts[i]; k < starts[i + 1]; ++k) {
            const int32_t j = indices[k];
            if (belowOrOn ? j > i : j < i) continue;
            sum += values[k] * x[j];
            if (j != i) y[j] += values[k] * xi;
        }
        y[i] += alpha * sum;
    }
}

}  // namespace

void csrMultiply(bool transpose, int32_t rows, int32_t cols, double alpha, const double* values,
                 const int32_t* indices, const int32_t* starts, const double* x, double beta,
                 double* y) {
    if (rows < 0 || cols < 0) return;
    if (transpose) {
        scatterProduct(rows, cols, alpha, values, indices, starts, x, beta, y);
    } else {
        gatherProduct(rows, alpha, values, indices, starts, x, beta, y);
    }
}

void cscMultiply(bool transpose, int32_t rows, int32_t cols, double alpha, const double* values,
                 const int32_t* indices, const int32_t* starts, const double* x, double beta,
                 double* y) {
    if (rows < 0 || cols < 0) return;
    if (transpose) {
        gatherProduct(cols, alpha, values, indices, starts, x, beta, y);
    } else {
        scatterProduct(cols, rows, alpha, values, indices, starts, x, beta, y);
    }
}

void csrSymLowerMultiply(int32_t n, double alpha, const double* values, const int32_t* indices,
                         const int32_t* starts, const double* x, double beta, double* y) {
    symmetricProduct(n, alpha, values, indices, starts, x, beta, y, true);
}

void cscSymLowerMultiply(int32_t n, double alpha, const double* values, const int32_t* indices,
                         const int32_t* starts, const double* x, double beta, double* y) {
    symmetricProduct(n, alpha, values, indices, starts, x, beta, y, false);
}

}  // namespace Tarvo
