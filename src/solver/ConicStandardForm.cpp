#include "solver/ConicStandardForm.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <algorithm>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelRecords.h"
#include "model/ProblemData.h"
#include "reduce/DokMatrix.h"
#include "solver/RunContext.h"

namespace Tarvo {
namespace {

constexpr double kTiny = 1e-16;

bool kept(double v) { return std::fabs(v) > kTiny; }

template <class T>
void releaseList(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

}  // namespace

ConeReductionModule::~ConeReductionModule() = default;

void ConeReductionModule::restoreSaved(RunContext& ctx) {
    if (!savedProblem) return;
    *ctx.problem = savedProblem;
    savedProblem = nullptr;
    if (ctx.matrix) ctx.matrix->reset();
    installed.reset();
}

void ConeReductionModule::buildStandardForm(ConicStandardForm& form, RunContext& ctx) {
    form = ConicStandardForm();
    const auto* conic = dynamic_cast<const ConicProblemData*>(&ctx.currentProblem());
    if (!conic) throw ErrorException();
    const ProblemData& p = *conic;
    const int32_t n = p.numColumns(), m = p.numRows();
    conic->countCones(numLinearColumns, numKind1Cones, numKind2Cones, numPsdCones);
    auto cone = [&](int32_t j) { return conic->columnCones.empty() ? ColumnCone{} : conic->columnCones[size_t(j)]; };
    const std::unique_ptr<CompressedSparseMatrix> rows =
        CompressedSparseMatrix::transposeArrays(m, n, p.numNonzeros(), p.values(), p.rowIndices(), p.columnStarts());

    // The linear part, row by row.
    std::vector<int32_t> ti, tj;
    std::vector<double> tv;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t e = rows->columnStarts[i]; e < rows->columnStarts[i + 1]; ++e) {
            const int32_t j = rows->rowIndices[e];
            const double v = rows->values[e];
            if (cone(j).kind == ConeKind::None && kept(v)) ti.push_back(i), tj.push_back(j), tv.push_back(v);
        }
    form.linearMatrix = new DokMatrix(tv.size(), ti.data(), tj.data(), tv.data(), m, numLinearColumns);
    form.linearObjective = new DokMatrix(numLinearColumns, 1, 0.0);

    // The objective: matrix entries on and below the diagonal, the other columns by their
    // count among the non-matrix columns.
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::countWhileReading(1);  // a presolve stops here
        const ColumnCone c = cone(j);
        const double cost = p.objective()[j];
        if (c.kind == ConeKind::SymMatEntry) {
            if (c.position >= c.position2 && kept(cost)) {
                form.cBlock.push_back(c.coneIndex + 1);
                form.cBlockRow.push_back(c.position + 1);
                form.cBlockCol.push_back(c.position2 + 1);
                form.cValue.push_back(cost);
            }
        } else {
            if (kept(cost)) form.linearObjective->set(cost, k, 0);
            ++k;
        }
    }
    form.blockSizes.assign(size_t(numPsdCones), 0);
    for (int32_t j = 0; j < n; ++j) {
        RunStop::countWhileReading(1);
        if (cone(j).kind == ConeKind::SymMatEntry) ++form.blockSizes[size_t(cone(j).coneIndex)];
    }
    for (int32_t& s : form.blockSizes) s = int32_t(std::sqrt(double(s)));

    for (int32_t i = 0; i < m; ++i)
        for (int32_t e = rows->columnStarts[i]; e < rows->columnStarts[i + 1]; ++e) {
            const int32_t j = rows->rowIndices[e];
            const double v = rows->values[e];
            const ColumnCone c = cone(j);
            if (c.kind != ConeKind::SymMatEntry || c.position < c.position2 || !kept(v)) continue;
            form.aRow.push_back(i + 1);
            form.aBlock.push_back(c.coneIndex + 1);
            form.aBlockRow.push_back(c.position + 1);
            form.aBlockCol.push_back(c.position2 + 1);
            form.aValue.push_back(v);
        }
    form.rowLower = new DokMatrix(m, 1, 0.0);
    form.rowUpper = new DokMatrix(m, 1, 0.0);
    for (int32_t i = 0; i < m; ++i) {
        if (kept(p.lower()[n + i])) form.rowLower->set(p.lower()[n + i], i, 0);
        if (kept(p.upper()[n + i])) form.rowUpper->set(p.upper()[n + i], i, 0);
    }
    for (int32_t j = 0; j < n; ++j) {
        RunStop::countWhileReading(1);
        if (cone(j).kind == ConeKind::None) form.linearLower.push_back(p.lower()[j]), form.linearUpper.push_back(p.upper()[j]);
    }
    inputBlockOffsets = {0};
    inputBlockStarts = {0};
    for (const int32_t s : form.blockSizes) {
        inputBlockOffsets.push_back(inputBlockOffsets.back() + s * s);
        inputBlockStarts.push_back(inputBlockStarts.back() + s);
    }
}

void ConeReductionModule::writeBack(RunContext& ctx, ConicStandardForm form) {
    outputBlockOffsets = {0};
    outputBlockStarts = {0};
    for (const int32_t s : form.blockSizes) {
        outputBlockOffsets.push_back(outputBlockOffsets.back() + s * s);
        outputBlockStarts.push_back(outputBlockStarts.back() + s);
    }
    const int32_t L = form.linearMatrix ? form.linearMatrix->cols : 0;
    const int32_t m = form.linearMatrix ? form.linearMatrix->rows : 0;
    const int32_t N = L + outputBlockOffsets.back();
    const auto blocks = int32_t(form.blockSizes.size());
    std::printf("num_cols_linear=%d num_cones=%d num_rows=%d num_cols=%d\n", L, blocks, m, N);
    std::fflush(stdout);

    std::vector<ColumnCone> cones(static_cast<size_t>(N));
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t s = form.blockSizes[size_t(b)];
        for (int32_t t = 0; t < s; ++t)
            for (int32_t u = 0; u < s; ++u)
                cones[size_t(L + outputBlockOffsets[size_t(b)] + t * s + u)] = ColumnCone{ConeKind::SymMatEntry, b, t, u};
    }
    auto column = [&](int32_t b, int32_t t, int32_t u) {
        return L + outputBlockOffsets[size_t(b)] + t * form.blockSizes[size_t(b)] + u;
    };
    std::vector<int32_t> ti, tj;
    std::vector<double> tv;
    for (size_t e = 0; e < form.aValue.size(); ++e) {
        const int32_t b = form.aBlock[e], t = form.aBlockRow[e], u = form.aBlockCol[e];
        const int32_t j = column(b, t, u);
        if (j < 0 || j >= N) {
            std::printf("ERROR j = %d | num_cols_linear=%d, cone_idx=%d, cone_row_idx=%d, cone_col_idx=%d\n", j, L, b, t, u);
            std::printf("res=%d, cone_size=%d, acc_sdblks_[cone_idx]=%d,  cone_row_idx * cone_size + cone_col_id=%d\n",
                        j - L, form.blockSizes[size_t(b)], outputBlockOffsets[size_t(b)], t * form.blockSizes[size_t(b)] + u);
            std::fflush(stdout);
            throw ErrorException();
        }
        ti.push_back(form.aRow[e]), tj.push_back(j), tv.push_back(form.aValue[e]);
        if (t != u) {
            const int32_t j2 = column(b, u, t);
            if (j2 < 0 || j2 >= N) {
                std::printf("ERROR j2 = %d\n", j2);
                std::fflush(stdout);
                throw ErrorException();
            }
            ti.push_back(form.aRow[e]), tj.push_back(j2), tv.push_back(form.aValue[e]);
        }
    }
    if (form.linearMatrix)
        for (const auto& [key, v] : *form.linearMatrix) ti.push_back(key.first), tj.push_back(key.second), tv.push_back(v);

    std::vector<double> cost(size_t(N), 0.0), lower(size_t(N) + size_t(m)), upper(size_t(N) + size_t(m));
    for (size_t e = 0; e < form.cValue.size(); ++e) {
        const int32_t b = form.cBlock[e], t = form.cBlockRow[e], u = form.cBlockCol[e];
        cost[size_t(column(b, t, u))] = form.cValue[e];
        if (t != u) cost[size_t(column(b, u, t))] = form.cValue[e];
    }
    if (form.linearObjective)
        for (const auto& [key, v] : *form.linearObjective) cost[size_t(key.first)] = v;
    for (int32_t i = 0; i < m; ++i) {
        lower[size_t(N + i)] = form.rowLower ? form.rowLower->at(i, 0) : 0.0;
        upper[size_t(N + i)] = form.rowUpper ? form.rowUpper->at(i, 0) : 0.0;
    }
    // The linear columns keep their bounds as the form holds them: dropping an upper bound or
    // freeing a small negative lower bound would relax the model.
    for (int32_t j = 0; j < N; ++j) {
        lower[size_t(j)] = -DBL_MAX;
        upper[size_t(j)] = DBL_MAX;
        if (j < L && size_t(j) < form.linearLower.size()) lower[size_t(j)] = form.linearLower[size_t(j)];
        if (j < L && size_t(j) < form.linearUpper.size()) upper[size_t(j)] = form.linearUpper[size_t(j)];
    }

    // A second write-back keeps the first saved problem: that is the run's own.
    if (!savedProblem) savedProblem = *ctx.problem;
    // The matrix by columns from the triplets (duplicates summed), N columns, m rows.
    std::vector<int32_t> starts(size_t(N) + 1, 0), rowIdx;
    std::vector<double> values;
    {
        std::vector<std::vector<std::pair<int32_t, double>>> cols(static_cast<size_t>(N));
        for (size_t e = 0; e < tv.size(); ++e) cols[size_t(tj[e])].emplace_back(ti[e], tv[e]);
        for (int32_t j = 0; j < N; ++j) {
            auto& c = cols[size_t(j)];
            std::sort(c.begin(), c.end());
            for (size_t e = 0; e < c.size(); ++e) {
                if (e > 0 && c[e].first == c[e - 1].first) {
                    values.back() += c[e].second;
                    continue;
                }
                rowIdx.push_back(c[e].first);
                values.push_back(c[e].second);
            }
            starts[size_t(j) + 1] = int32_t(values.size());
        }
    }
    const auto nnz = int32_t(values.size());
    std::unique_ptr<ProblemData> built;
    if (blocks == 0) {
        built = std::make_unique<ProblemData>(N, m, cost.data(), upper.data(), lower.data(), upper.data() + N,
                                              lower.data() + N, nnz, values.data(), starts.data(), rowIdx.data(),
                                              savedProblem->objectiveConstant);
    } else {
        built = std::make_unique<ConicProblemData>(N, m, cost.data(), upper.data(), lower.data(), upper.data() + N,
                                                   lower.data() + N, nnz, values.data(), starts.data(), rowIdx.data(),
                                                   savedProblem->objectiveConstant, cones.data());
    }
    built->maximise = savedProblem->maximise;
    if (ctx.matrix) ctx.matrix->reset();
    installed = std::move(built);
    *ctx.problem = installed.get();
    for (auto* v : {&form.aRow, &form.aBlock, &form.aBlockRow, &form.aBlockCol, &form.cBlock, &form.cBlockRow,
                    &form.cBlockCol, &form.blockSizes})
        releaseList(*v);
    for (auto* v : {&form.aValue, &form.cValue, &form.linearLower, &form.linearUpper}) releaseList(*v);
}

}  // namespace Tarvo
