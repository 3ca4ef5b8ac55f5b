// Builds a model of 1,000,000 nonzeros in the model store column by column and then
// row by row, and times each phase and the compressed copy of the matrix.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/ModelStore.h"

namespace {

constexpr int32_t kLines = 100000;      // rows and columns
constexpr int32_t kPerLine = 10;        // entries of each added column or row
constexpr int32_t kOther = 100000;      // the other dimension

struct Timing {
    std::string phase;
    int32_t rows, columns, nonzeros;
    double seconds;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Distinct indices below kOther for line k, unsorted.
void lineIndices(std::mt19937& rng, std::vector<int32_t>& idx, std::vector<double>& val) {
    idx.clear();
    val.clear();
    int32_t stride = kOther / kPerLine;
    for (int32_t e = 0; e < kPerLine; ++e) {
        idx.push_back(e * stride + static_cast<int32_t>(rng() % static_cast<uint32_t>(stride)));
        val.push_back(1.0 + (rng() % 1000) * 0.01);
    }
    std::shuffle(idx.begin(), idx.end(), rng);
}

}  // namespace

int main() {
    using Tarvo::ModelStore;
    std::vector<Timing> timings;
    std::vector<int32_t> idx;
    std::vector<double> val;

    // One store built only by columns, another only by rows; each then copied.
    for (bool byColumns : {true, false}) {
        std::mt19937 rng(byColumns ? 1 : 2);
        ModelStore store;
        auto start = std::chrono::steady_clock::now();
        for (int32_t k = 0; k < kLines; ++k) {
            lineIndices(rng, idx, val);
            if (byColumns)
                store.addColumn(kPerLine, idx.data(), val.data(), 0.0, DBL_MAX, 1.0, nullptr,
                                false, true);
            else
                store.addRow(kPerLine, idx.data(), val.data(), -DBL_MAX, 1.0, nullptr, true);
        }
        const std::string phase = byColumns ? "columns" : "rows";
        timings.push_back({phase, store.rowCount(), store.columnCount(), store.elementSlotCount(),
                           secondsSince(start)});
        start = std::chrono::steady_clock::now();
        std::unique_ptr<Tarvo::CompressedSparseMatrix> matrix;
        store.buildColumnMatrix(matrix);
        timings.push_back({phase + ": matrix copy", matrix->numRows, matrix->numColumns,
                           matrix->numNonzeros, secondsSince(start)});
    }
    {
        // One store: half of the entries by columns, then the other half by rows.
        std::mt19937 rng(3);
        ModelStore store;
        auto start = std::chrono::steady_clock::now();
        for (int32_t j = 0; j < kLines / 2; ++j) {
            lineIndices(rng, idx, val);
            store.addColumn(kPerLine, idx.data(), val.data(), 0.0, DBL_MAX, 1.0, nullptr, false,
                            true);
        }
        for (int32_t i = 0; i < kLines / 2; ++i) {
            lineIndices(rng, idx, val);
            for (int32_t& c : idx) c /= 2;  // columns below kLines / 2 exist already
            store.addRow(kPerLine, idx.data(), val.data(), -DBL_MAX, 1.0, nullptr, true);
        }
        timings.push_back({"columns then rows", store.rowCount(), store.columnCount(),
                           store.elementSlotCount(), secondsSince(start)});
    }

    std::printf("%-22s %10s %10s %10s %10s\n", "phase", "rows", "columns", "nonzeros", "seconds");
    for (const Timing& t : timings)
        std::printf("%-22s %10d %10d %10d %10.3f\n", t.phase.c_str(), t.rows, t.columns,
                    t.nonzeros, t.seconds);
    std::printf("\nphase,rows,columns,nonzeros,seconds\n");
    for (const Timing& t : timings)
        std::printf("%s,%d,%d,%d,%.6f\n", t.phase.c_str(), t.rows, t.columns, t.nonzeros,
                    t.seconds);
    return 0;
}
