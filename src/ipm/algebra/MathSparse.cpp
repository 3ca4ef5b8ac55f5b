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

// Output rule of a gathered sum: the common cases (alpha 1, beta 0 or 1) get their own
// instantiation so the row loop carries no extra multiplications or branches.
enum class Blend { Assign, Accumulate, Scaled, General };

Blend blendOf(double alpha, double beta) {
    if (alpha == 1.0 && beta == 0.0) return Blend::Assign;
    if (alpha == 1.0 && beta == 1.0) return Blend::Accumulate;
    return beta == 0.0 ? Blend::Scaled : Blend::General;
}

template <Blend kBlend>
void gatherRange(int32_t begin, int32_t end, double alpha, const double* values, const int32_t* indices,
                 const int32_t* starts, const double* x, double beta, double* y) {
    int32_t k = starts[begin];
    for (int32_t i = begin; i < end; ++i) {
        const int32_t stop = starts[i + 1];
        double sum = 0.0;
        for (; k < stop; ++k) sum += values[k] * x[indices[k]];
        if constexpr (kBlend == Blend::Assign) y[i] = sum;
        else if constexpr (kBlend == Blend::Accumulate) y[i] += sum;
        else if constexpr (kBlend == Blend::Scaled) y[i] = alpha * sum;
        else y[i] = alpha * sum + beta * y[i];
    }
}

template <Blend kBlend>
void gatherProductWith(int32_t majors, double alpha, const double* values, const int32_t* indices,
                       const int32_t* starts, const double* x, double beta, double* y) {
    const int64_t entries = int64_t(starts[majors]) - starts[0];
    const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
    if (entries < kParallelEntries || threads <= 1) {
        gatherRange<kBlend>(0, majors, alpha, values, indices, starts, x, beta, y);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const int32_t team = omp_get_num_threads(), me = omp_get_thread_num();
        const int32_t begin = int32_t(int64_t(majors) * me / team), end = int32_t(int64_t(majors) * (me + 1) / team);
        gatherRange<kBlend>(begin, end, alpha, values, indices, starts, x, beta, y);
    }
}

// y[i] = alpha * (major vector i) . x + beta * y[i] for i < majors.
void gatherProduct(int32_t majors, double alpha, const double* values, const int32_t* indices,
                   const int32_t* starts, const double* x, double beta, double* y) {
    if (majors <= 0) return;
    switch (blendOf(alpha, beta)) {
        case Blend::Assign: return gatherProductWith<Blend::Assign>(majors, alpha, values, indices, starts, x, beta, y);
        case Blend::Accumulate:
            return gatherProductWith<Blend::Accumulate>(majors, alpha, values, indices, starts, x, beta, y);
        case Blend::Scaled: return gatherProductWith<Blend::Scaled>(majors, alpha, values, indices, starts, x, beta, y);
        case Blend::General: return gatherProductWith<Blend::General>(majors, alpha, values, indices, starts, x, beta, y);
    }
}

// y = alpha * sum over major vectors j of x[j] * (vector j) + beta * y, y of minors entries.
void scatterProduct(int32_t majors, int32_t minors, double alpha, const double* values,
                    const int32_t* indices, const int32_t* starts, const double* x, double beta,
                    double* y) {
    scaleOutput(minors, beta, y);
    if (majors <= 0) return;
    int32_t k = starts[0];
    for (int32_t j = 0; j < majors; ++j) {
        const int32_t stop = starts[j + 1];
        const double xj = alpha * x[j];
        for (; k < stop; ++k) y[indices[k]] += values[k] * xj;
    }
}

// Symmetric S with one triangle stored per major vector: entries whose minor index lies on
// the stored side (at most the major number when kBelowOrOn, else at least) stand for
// themselves and their mirror; entries of the other side are skipped. One pass: each stored
// entry adds to its major's sum and, off the diagonal, to its mirror's output.
template <bool kBelowOrOn>
void symmetricProductWith(int32_t n, double alpha, const double* values, const int32_t* indices,
                          const int32_t* starts, const double* x, double* y) {
    int32_t k = starts[0];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t stop = starts[i + 1];
        const double xi = alpha * x[i];
        double sum = 0.0;
        for (; k < stop; ++k) {
            const int32_t j = indices[k];
            if (kBelowOrOn ? j > i : j < i) continue;
            const double v = values[k];
            sum += v * x[j];
            if (j != i) y[j] += v * xi;
        }
        y[i] += alpha * sum;
    }
}

void symmetricProduct(int32_t n, double alpha, const double* values, const int32_t* indices,
                      const int32_t* starts, const double* x, double beta, double* y,
                      bool belowOrOn) {
    if (n <= 0) return;
    scaleOutput(n, beta, y);
    if (belowOrOn) symmetricProductWith<true>(n, alpha, values, indices, starts, x, y);
    else symmetricProductWith<false>(n, alpha, values, indices, starts, x, y);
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
