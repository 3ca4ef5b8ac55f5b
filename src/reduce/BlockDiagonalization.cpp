// Block diagonalisation of one cone of the symmetry reduction: when the classes of the cone
// span a commutative matrix algebra, a common eigenbasis turns the cone into non-negative
// scalar components with fixed class weights; otherwise the cone keeps its order and is
// described by its class matrices.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/Lapack.h"
#include "presolve/Rounding.h"
#include "reduce/SymmetryReduction.h"

namespace Tarvo {
namespace {

int32_t classOf(double v) { return int32_t(std::round(v)); }

// The fallback: the cone keeps its order K and each class enters as its vectorised class
// matrix (position i + K j of entry (i, j)).
void describeByClasses(const SymmetryReduction& state, const DokMatrixList& classMatrices, int32_t order,
                       std::unique_ptr<DokMatrix>& blockMap, std::unique_ptr<DokMatrix>& scalarMap,
                       ConeDims& reducedCone) {
    if (state.verbose_)
        std::printf(
            "Dimensions do not match up. Rounding error (try different epsilons and/or try again) or not "
            "block-diagonalizable\n");
    const auto k = int32_t(classMatrices.size());
    blockMap = std::make_unique<DokMatrix>(order * order, 0, 0.0);
    scalarMap = std::make_unique<DokMatrix>(0, k, 0.0);
    reducedCone.l = 0;
    reducedCone.s.push_back(order);
    const ConeDims one{0, 0, {order}};
    for (const auto& e : classMatrices) {
        DokMatrixList single;
        single.push_back(std::make_unique<DokMatrix>(*e));
        std::unique_ptr<DokMatrix> column;
        blocksToVector(single, column, one);
        std::vector<SparseEntry> entries;
        for (const auto& [key, v] : *column) entries.push_back({key.first, v});
        blockMap->appendColumn(entries);
    }
}

// u' E u for the class positions of E (column lists of row indices), accumulated column by
// column as the sparse product u'·E·u sums it.
double classWeight(const std::vector<std::vector<int32_t>>& classColumns, const std::vector<double>& u) {
    double w = 0.0;
    for (size_t j = 0; j < classColumns.size(); ++j) {
        if (classColumns[j].empty()) continue;
        double t = 0.0;
        for (const int32_t i : classColumns[j]) t += u[size_t(i)];
        if (std::fabs(t) > DokMatrix::kZeroTolerance) w += t * u[j];
    }
    return w;
}

}  // namespace

int symmetricEigen(const DokMatrix& a, std::unique_ptr<DokMatrix>& vectors, std::vector<double>& values) {
    const int32_t k = a.rows;
    std::vector<double> dense = a.toDense();
    values.assign(size_t(k), 0.0);
    int info = 0;
    if (k > 0) {
        const int lwork = 4 * k;
        std::vector<double> work(static_cast<size_t>(lwork));
        info = lapack::syev('V', 'U', k, dense.data(), k, values.data(), work.data(), lwork);
        if (info != 0) std::fprintf(stderr, "Eigen Decomposition failed\n");
    }
    if (!vectors) vectors = std::make_unique<DokMatrix>(k, k, 0.0);
    vectors->assignDense(dense.data(), k, k);
    return info;
}

void findBlockDiagonalization(SymmetryReduction& state, const ValuePattern& p, std::unique_ptr<DokMatrix>& blockMap,
                              std::unique_ptr<DokMatrix>& scalarMap, ConeDims& reducedCone) {
    const int32_t order = p.classes->rows, k = p.classCount;
    if (state.verbose_) std::printf("Determining block Sizes...\n");

    // Class matrices: E_c holds 1 at the positions of class c.
    DokMatrixList classMatrices;
    for (int32_t c = 0; c < k; ++c) classMatrices.push_back(std::make_unique<DokMatrix>(order, order, 0.0));
    for (const auto& [key, v] : *p.classes) {
        const int32_t c = classOf(v - 1.0);
        if (c >= 0 && c < k) classMatrices[size_t(c)]->set(1.0, key.first, key.second);
    }
    auto fallback = [&] {
        state.diag_success_ = false;
        describeByClasses(state, classMatrices, order, blockMap, scalarMap, reducedCone);
    };

    // A generic element of the span and its eigenvalues, rounded.
    std::unique_ptr<DokMatrix> b;
    randomizeClassValues(state.seed_, p, b, false);
    std::unique_ptr<DokMatrix> vectors;
    std::vector<double> lambda;
    if (symmetricEigen(*b, vectors, lambda) != 0) {
        // A failed decomposition leaves partial eigenpairs: the class matrices describe the
        // cone instead.
        fallback();
        return;
    }
    const std::vector<std::vector<SparseEntry>> columns = vectors->toSparseVectors(false);
    vectors.reset();
    const double zeroBelow = 1.0 / std::pow(10.0, double(state.round_digits_ - 3));
    for (double& l : lambda) {
        l = ceilToDigits(l, state.round_digits_);
        if (std::fabs(l) < zeroBelow) l = 0.0;
    }
    std::vector<double> distinct(lambda);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    // Eigenvector groups, one per distinct eigenvalue.
    std::vector<std::vector<int32_t>> groups;  // eigenvector indices
    {
        size_t j = 0;
        for (int32_t i = 0; i < order; ++i) {
            if (std::fabs(lambda[size_t(i)] - distinct[j]) > DokMatrix::kZeroTolerance) ++j;
            if (groups.size() <= j) groups.resize(j + 1);
            groups[j].push_back(i);
        }
    }
    const auto groupCount = int32_t(groups.size());

    // Coupling test: groups of equal multiplicity that the generic element couples share a
    // component. With B itself the coupling Q_j' B Q_t is rounding noise below 10^-digits.
    std::vector<int32_t> label(static_cast<size_t>(groupCount));
    for (int32_t j = 0; j < groupCount; ++j) label[size_t(j)] = j;
    if (groupCount > 1) {
        std::vector<double> v(size_t(order) * size_t(order), 0.0), bv(v.size(), 0.0);
        for (int32_t c = 0; c < order; ++c)
            for (const SparseEntry& e : columns[size_t(c)]) v[size_t(c) * size_t(order) + size_t(e.index)] = e.value;
        const std::vector<double> dense = b->toDense();
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, order, order, order, 1.0, dense.data(), order, v.data(),
                    order, 0.0, bv.data(), order);
        const double keepFrom = 1.0 / std::pow(10.0, double(state.round_digits_));
        for (int32_t j = 0; j < groupCount; ++j)
            for (int32_t t = j + 1; t < groupCount; ++t) {
                if (label[size_t(t)] == label[size_t(j)] || groups[size_t(t)].size() != groups[size_t(j)].size())
                    continue;
                bool coupled = false;
                for (const int32_t a : groups[size_t(j)]) {
                    for (const int32_t c : groups[size_t(t)]) {
                        const double s = cblas_ddot(order, v.data() + size_t(a) * order, 1,
                                                    bv.data() + size_t(c) * order, 1);
                        if (std::fabs(s) >= keepFrom) coupled = true;
                    }
                    if (coupled) break;
                }
                if (!coupled) continue;
                const int32_t from = label[size_t(t)], to = label[size_t(j)];
                for (int32_t& l : label)
                    if (l == from) l = to;
            }
    }

    // Components: the distinct labels in ascending order with the number of groups of each.
    std::map<int32_t, int32_t> componentSize;
    for (const int32_t l : label) ++componentSize[l];
    if (state.verbose_) {
        std::printf("\nBlock Sizes are: ");
        int32_t ones = 0;
        for (const auto& [l, size] : componentSize) {
            if (size != 1)
                std::printf(" %i ", size);
            else
                ++ones;
        }
        std::printf("\nOne-dimension block number is %i \n", ones);
    }
    int32_t total = 0;
    for (const auto& [l, size] : componentSize) total += size * (size + 1) / 2;
    bool zeroCase = false;
    bool success = total == k && groupCount > 0;
    if (!success && groupCount > 0) {
        const auto t = size_t(std::lower_bound(distinct.begin(), distinct.end(), 0.0) - distinct.begin());
        if (t < distinct.size() && std::fabs(distinct[t]) < DokMatrix::kZeroTolerance) {
            const int32_t q = componentSize[label[t]];
            if (total - q * (q + 1) / 2 == k) success = zeroCase = true;
        }
    }
    if (!success) {
        fallback();
        return;
    }

    if (state.verbose_) std::printf(" Determing the algebra-isomorphism...");
    // The class positions by column, for the weights u' E_c u.
    std::vector<std::vector<std::vector<int32_t>>> classColumns(
        static_cast<size_t>(k), std::vector<std::vector<int32_t>>(static_cast<size_t>(order)));
    for (int32_t c = 0; c < k; ++c)
        for (const auto& [key, v] : *classMatrices[size_t(c)]) classColumns[size_t(c)][size_t(key.second)].push_back(key.first);
    std::vector<std::vector<double>> u;  // the first eigenvector of each component
    for (const auto& [l, size] : componentSize) {
        std::vector<double> dense(size_t(order), 0.0);
        for (const SparseEntry& e : columns[size_t(groups[size_t(l)][0])]) dense[size_t(e.index)] = e.value;
        u.push_back(std::move(dense));
    }
    const auto components = int32_t(u.size());
    scalarMap = std::make_unique<DokMatrix>(components, 0, 0.0);
    for (int32_t c = 0; c < k; ++c) {
        DokMatrix column(components, 1, 0.0);
        for (int32_t t = 0; t < components; ++t) column.set(classWeight(classColumns[size_t(c)], u[size_t(t)]), t, 0);
        scalarMap->append(column, true);
    }
    blockMap = std::make_unique<DokMatrix>(0, k, 0.0);
    if (zeroCase) {
        // The component of the zero eigenvalue carries no class: its row is empty.
        std::vector<char> nonEmpty;
        scalarMap->nonEmptyRowMask(nonEmpty);
        std::vector<int32_t> keptRows, allCols(static_cast<size_t>(k));
        for (int32_t t = 0; t < components; ++t)
            if (nonEmpty[size_t(t)]) keptRows.push_back(t);
        for (int32_t c = 0; c < k; ++c) allCols[size_t(c)] = c;
        scalarMap->restrictTo(int32_t(keptRows.size()), keptRows.data(), k, allCols.data());
    }
    reducedCone.l = scalarMap->rows;
    state.diag_success_ = true;
}

}  // namespace Tarvo
