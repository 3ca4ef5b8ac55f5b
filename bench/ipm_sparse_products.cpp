// The sparse matrix-vector products of the interior-point maths layer against naive loops:
// A.x and Aᵀ.y with A stored by columns (CSC) and by rows (CSR) on every Netlib matrix, and
// the symmetric product with the lower triangle stored (by columns and by rows) on the Q
// matrix of every Maros-Meszaros problem. For each product: the time of the layer and of a
// naive loop (microseconds per product, best of five rounds), their ratio and the largest
// difference relative to the largest magnitude of the naive result.
// Prints a table, then the same as CSV, then the count of products within 1e-12 and the
// shifted geometric means (shift 1 s) of both times.
// Usage: bench_ipm_sparse_products [threads, default 1] [data folder, default the benchmark data]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "io/MpsProblemData.h"
#include "ipm/algebra/MathLibrary.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

struct Compressed {
    int32_t majors = 0, minors = 0;
    std::vector<int32_t> starts{0}, indices;
    std::vector<double> values;
};

// The same matrix held by its other dimension.
Compressed transposed(const Compressed& a) {
    const auto t = CompressedSparseMatrix::transposeArrays(a.minors, a.majors, int32_t(a.values.size()),
                                                           a.values.data(), a.indices.data(), a.starts.data());
    return Compressed{t->numColumns, t->numRows, t->columnStarts, t->rowIndices, t->values};
}

// Microseconds per call, best of five rounds of `reps` calls.
double timeIt(int reps, const std::function<void()>& fn) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) fn();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, us / reps);
    }
    return best;
}

double relativeDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff = std::max(diff, std::fabs(a[i] - b[i]));
        scale = std::max(scale, std::fabs(b[i]));
    }
    return scale > 0.0 ? diff / scale : diff;
}

struct Row {
    std::string problem, product;
    int64_t nnz = 0;
    int reps = 0;
    double layerUs = 0.0, naiveUs = 0.0, difference = 0.0;
};

std::vector<double> randomVector(std::mt19937& rng, int32_t n) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(size_t(std::max(n, 0)));
    for (double& x : v) x = d(rng);
    return v;
}

int repetitionsFor(int64_t nnz) { return int(std::clamp<int64_t>(2000000 / std::max<int64_t>(nnz, 1), 3, 20000)); }

// y = op(A) x by the layer (`layer`) and by a naive loop (`naive`).
Row measure(const std::string& problem, const std::string& product, int64_t nnz, int32_t outSize,
            const std::function<void(double*)>& layer, const std::function<void(double*)>& naive) {
    Row row{problem, product, nnz, repetitionsFor(nnz)};
    std::vector<double> ours(size_t(std::max(outSize, 0))), reference(ours.size());
    row.layerUs = timeIt(row.reps, [&] { layer(ours.data()); });
    row.naiveUs = timeIt(row.reps, [&] { naive(reference.data()); });
    row.difference = relativeDifference(ours, reference);
    return row;
}

void linearProducts(const std::string& name, const ProblemData& p, std::vector<Row>& rows, std::mt19937& rng) {
    Compressed csc;
    csc.majors = p.numColumns();
    csc.minors = p.numRows();
    csc.starts.assign(p.columnStarts(), p.columnStarts() + csc.majors + 1);
    csc.indices.assign(p.rowIndices(), p.rowIndices() + p.numNonzeros());
    csc.values.assign(p.values(), p.values() + p.numNonzeros());
    const Compressed csr = transposed(csc);
    const int32_t m = csc.minors, n = csc.majors;
    const auto x = randomVector(rng, n), y = randomVector(rng, m);
    const int64_t nnz = int64_t(csc.values.size());

    auto naiveColumns = [&](double* out) {  // out = A x through the columns
        std::fill(out, out + m, 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = csc.starts[size_t(j)]; k < csc.starts[size_t(j) + 1]; ++k)
                out[csc.indices[size_t(k)]] += csc.values[size_t(k)] * x[size_t(j)];
    };
    auto naiveRows = [&](double* out) {  // out = A x through the rows
        for (int32_t i = 0; i < m; ++i) {
            double s = 0.0;
            for (int32_t k = csr.starts[size_t(i)]; k < csr.starts[size_t(i) + 1]; ++k)
                s += csr.values[size_t(k)] * x[size_t(csr.indices[size_t(k)])];
            out[i] = s;
        }
    };
    auto naiveTransposedColumns = [&](double* out) {  // out = Aᵀ y through the columns
        for (int32_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (int32_t k = csc.starts[size_t(j)]; k < csc.starts[size_t(j) + 1]; ++k)
                s += csc.values[size_t(k)] * y[size_t(csc.indices[size_t(k)])];
            out[j] = s;
        }
    };
    auto naiveTransposedRows = [&](double* out) {  // out = Aᵀ y through the rows
        std::fill(out, out + n, 0.0);
        for (int32_t i = 0; i < m; ++i)
            for (int32_t k = csr.starts[size_t(i)]; k < csr.starts[size_t(i) + 1]; ++k)
                out[csr.indices[size_t(k)]] += csr.values[size_t(k)] * y[size_t(i)];
    };
    rows.push_back(measure(name, "csc A.x", nnz, m, [&](double* out) {
        cscMultiply(false, m, n, 1.0, csc.values.data(), csc.indices.data(), csc.starts.data(), x.data(), 0.0, out);
    }, naiveColumns));
    rows.push_back(measure(name, "csr A.x", nnz, m, [&](double* out) {
        csrMultiply(false, m, n, 1.0, csr.values.data(), csr.indices.data(), csr.starts.data(), x.data(), 0.0, out);
    }, naiveRows));
    rows.push_back(measure(name, "csc At.y", nnz, n, [&](double* out) {
        cscMultiply(true, m, n, 1.0, csc.values.data(), csc.indices.data(), csc.starts.data(), y.data(), 0.0, out);
    }, naiveTransposedColumns));
    rows.push_back(measure(name, "csr At.y", nnz, n, [&](double* out) {
        csrMultiply(true, m, n, 1.0, csr.values.data(), csr.indices.data(), csr.starts.data(), y.data(), 0.0, out);
    }, naiveTransposedRows));
}

void symmetricProducts(const std::string& name, const QpProblemData& qp, std::vector<Row>& rows, std::mt19937& rng) {
    const int32_t n = qp.numColumns();
    Compressed full;  // both triangles, by columns
    full.majors = full.minors = n;
    full.starts.assign(qp.quadColumnStarts(), qp.quadColumnStarts() + n + 1);
    full.indices.assign(qp.quadRowIndices(), qp.quadRowIndices() + qp.quadNumNonzeros());
    full.values.assign(qp.quadValues(), qp.quadValues() + qp.quadNumNonzeros());
    Compressed lower;  // rows >= column, by columns
    lower.majors = lower.minors = n;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t k = full.starts[size_t(j)]; k < full.starts[size_t(j) + 1]; ++k) {
            if (full.indices[size_t(k)] < j) continue;
            lower.indices.push_back(full.indices[size_t(k)]);
            lower.values.push_back(full.values[size_t(k)]);
        }
        lower.starts.push_back(int32_t(lower.indices.size()));
    }
    const Compressed upperCols = transposed(lower);              // lower by rows == upper by columns
    const auto x = randomVector(rng, n);
    const int64_t nnz = int64_t(lower.values.size());
    auto naiveFull = [&](double* out) {
        for (int32_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (int32_t k = full.starts[size_t(j)]; k < full.starts[size_t(j) + 1]; ++k)
                s += full.values[size_t(k)] * x[size_t(full.indices[size_t(k)])];
            out[j] = s;
        }
    };
    rows.push_back(measure(name, "csc sym-lower", nnz, n, [&](double* out) {
        cscSymLowerMultiply(n, 1.0, lower.values.data(), lower.indices.data(), lower.starts.data(), x.data(), 0.0, out);
    }, naiveFull));
    rows.push_back(measure(name, "csr sym-lower", nnz, n, [&](double* out) {
        csrSymLowerMultiply(n, 1.0, upperCols.values.data(), upperCols.indices.data(), upperCols.starts.data(),
                            x.data(), 0.0, out);
    }, naiveFull));
}

double shiftedGeometricMean(const std::vector<double>& seconds) {
    if (seconds.empty()) return 0.0;
    double sum = 0.0;
    for (double s : seconds) sum += std::log(s + 1.0);
    return std::exp(sum / double(seconds.size())) - 1.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const fs::path data = argc > 2 ? fs::path(argv[2]) : fs::path(TARVEX_BENCH_DATA);
    BlasThreadGuard guard(threads);
    std::mt19937 rng(2024);
    std::vector<Row> rows;
    for (const fs::path& file : datafiles::filesIn(data / "netlib")) {
        if (file.filename().string() == "afiro.mps.bz2") continue;  // same problem as afiro.mps.gz
        try {
            const auto problem = readMpsProblemData(file.string());
            linearProducts(file.filename().string(), *problem, rows, rng);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", file.filename().c_str(), e.what());
        }
    }
    for (const fs::path& file : datafiles::filesIn(data / "maros-meszaros", {".SIF"})) {
        try {
            const auto problem = readMpsProblemData(file.string());
            const auto* qp = dynamic_cast<const QpProblemData*>(problem.get());
            if (qp) symmetricProducts(file.filename().string(), *qp, rows, rng);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", file.filename().c_str(), e.what());
        }
    }

    constexpr double kTolerance = 1e-12;
    std::printf("threads: %d\n%-16s %-14s %9s %6s %12s %12s %7s %10s %-6s\n", threads, "problem", "product", "nonzeros",
                "reps", "layer(us)", "naive(us)", "ratio", "max diff", "status");
    for (const Row& r : rows)
        std::printf("%-16s %-14s %9lld %6d %12.3f %12.3f %7.2f %10.2e %-6s\n", r.problem.c_str(), r.product.c_str(),
                    (long long)r.nnz, r.reps, r.layerUs, r.naiveUs, r.naiveUs / std::max(r.layerUs, 1e-9),
                    r.difference, r.difference <= kTolerance ? "ok" : "DIFF");
    std::printf("\nproblem,product,nonzeros,repetitions,layer_us,naive_us,naive_over_layer,max_rel_difference,status\n");
    for (const Row& r : rows)
        std::printf("%s,%s,%lld,%d,%.4f,%.4f,%.4f,%.3e,%s\n", r.problem.c_str(), r.product.c_str(), (long long)r.nnz,
                    r.reps, r.layerUs, r.naiveUs, r.naiveUs / std::max(r.layerUs, 1e-9), r.difference,
                    r.difference <= kTolerance ? "ok" : "DIFF");

    std::vector<double> layer, naive;
    int within = 0;
    for (const Row& r : rows) {
        layer.push_back(r.layerUs * 1e-6);
        naive.push_back(r.naiveUs * 1e-6);
        if (r.difference <= kTolerance) ++within;
    }
    double ratioLog = 0.0;
    for (const Row& r : rows) ratioLog += std::log(r.naiveUs / std::max(r.layerUs, 1e-9));
    std::printf("\nproducts: %zu, within %.0e of the naive result: %d\n", rows.size(), kTolerance, within);
    std::printf("shifted geometric mean (shift 1 s) per product: layer %.9f s, naive %.9f s\n",
                shiftedGeometricMean(layer), shiftedGeometricMean(naive));
    std::printf("geometric mean of naive/layer time ratio: %.3f\n",
                rows.empty() ? 0.0 : std::exp(ratioLog / double(rows.size())));
    return 0;
}
