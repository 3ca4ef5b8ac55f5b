#pragma once
// Small conic models in the standard form the reductions take (1-based block coordinates,
// lower triangles), owned by the builder.
#include <cstdint>
#include <tuple>
#include <vector>

#include "reduce/ConicStandardForm.h"
#include "reduce/DokMatrix.h"

namespace Tarvo::testing {

class ConicFormBuilder {
public:
    // rows equations; linear columns with the given lower bounds (0 or -inf); block orders.
    ConicFormBuilder(int32_t rows, std::vector<double> linearLower, std::vector<int32_t> blocks) : rows_(rows) {
        form.linearLower = std::move(linearLower);
        form.linearUpper.assign(form.linearLower.size(), 1e30);
        form.blockSizes = std::move(blocks);
        const auto nLin = int32_t(form.linearLower.size());
        form.linearMatrix = new DokMatrix(rows, nLin, 0.0);
        form.linearObjective = new DokMatrix(nLin, 1, 0.0);
        form.rowLower = new DokMatrix(rows, 1, 0.0);
        form.rowUpper = new DokMatrix(rows, 1, 0.0);
    }
    ~ConicFormBuilder() { form.releaseMatrices(); }
    ConicFormBuilder(const ConicFormBuilder&) = delete;
    ConicFormBuilder& operator=(const ConicFormBuilder&) = delete;

    // Block entry (i, j) (0-based, any triangle) of row `row` (0-based) in block b (0-based).
    ConicFormBuilder& a(int32_t row, int32_t b, int32_t i, int32_t j, double v) {
        if (i < j) std::swap(i, j);
        form.aRow.push_back(row + 1);
        form.aBlock.push_back(b + 1);
        form.aBlockRow.push_back(i + 1);
        form.aBlockCol.push_back(j + 1);
        form.aValue.push_back(v);
        return *this;
    }
    ConicFormBuilder& c(int32_t b, int32_t i, int32_t j, double v) {
        if (i < j) std::swap(i, j);
        form.cBlock.push_back(b + 1);
        form.cBlockRow.push_back(i + 1);
        form.cBlockCol.push_back(j + 1);
        form.cValue.push_back(v);
        return *this;
    }
    ConicFormBuilder& linear(int32_t row, int32_t col, double v) {
        form.linearMatrix->set(v, row, col);
        return *this;
    }
    ConicFormBuilder& linearCost(int32_t col, double v) {
        form.linearObjective->set(v, col, 0);
        return *this;
    }
    ConicFormBuilder& rhs(int32_t row, double v) {
        form.rowLower->set(v, row, 0);
        form.rowUpper->set(v, row, 0);
        return *this;
    }
    // Row entries of a whole symmetric block given densely (n × n, row-major).
    ConicFormBuilder& denseRow(int32_t row, int32_t b, const std::vector<double>& m) {
        const int32_t n = form.blockSizes[size_t(b)];
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j)
                if (m[size_t(i * n + j)] != 0.0) a(row, b, i, j, m[size_t(i * n + j)]);
        return *this;
    }
    ConicFormBuilder& denseCost(int32_t b, const std::vector<double>& m) {
        const int32_t n = form.blockSizes[size_t(b)];
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j)
                if (m[size_t(i * n + j)] != 0.0) c(b, i, j, m[size_t(i * n + j)]);
        return *this;
    }

    ConicStandardForm form;

private:
    int32_t rows_;
};

}  // namespace Tarvo::testing
