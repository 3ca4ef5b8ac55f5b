#pragma once
// Growing (row, column, value) lists from which the reductions build their matrices with the
// triplet rules of DokMatrix (values of magnitude at most 1e-16 dropped, repeats summed).
#include <cstdint>
#include <memory>
#include <vector>

#include "reduce/DokMatrix.h"

namespace Tarvo {

struct TripletList {
    std::vector<int32_t> rows, cols;
    std::vector<double> values;

    void push(int32_t r, int32_t c, double v) {
        rows.push_back(r);
        cols.push_back(c);
        values.push_back(v);
    }
    void reserve(size_t n) {
        rows.reserve(n);
        cols.reserve(n);
        values.reserve(n);
    }
    size_t size() const { return values.size(); }
    std::unique_ptr<DokMatrix> build(int32_t nRows, int32_t nCols) const {
        return std::make_unique<DokMatrix>(values.size(), rows.data(), cols.data(), values.data(), nRows, nCols);
    }
    // Assigned into m (its isVector stays).
    void assignTo(DokMatrix& m, int32_t nRows, int32_t nCols) const {
        m.assignTriplets(int64_t(values.size()), rows.data(), cols.data(), values.data(), nRows, nCols);
    }
};

}  // namespace Tarvo
