// Compressed copies of the store's element pools.
#include "core/Exceptions.h"
#include "model/ModelStore.h"
#include "core/PolledFill.h"
#include "core/SortHelpers.h"

namespace Tarvo {

// rows x columns matrix of the live entries of a pool, by second index, each column
// sorted by first index.
std::unique_ptr<CompressedSparseMatrix> ModelStore::poolMatrix(const ElementPool& pool,
                                                               int32_t rows,
                                                               int32_t columns) const {
    // A model of millions of columns takes long here: a file read that builds its matrix
    // ends at Ctrl-C (RunStop::countWhileReading).
    const auto poll = [](int32_t j) {
        if ((j & 0xFFFF) == 0) RunStop::countWhileReading(0x10000);
    };
    std::vector<int32_t> starts;
    starts.reserve(static_cast<std::size_t>(columns) + 1);
    fillPolled(starts, static_cast<std::size_t>(columns) + 1, 0);
    for (int32_t s = 0; s < pool.slots; ++s) {
        const StoreElement& e = pool.elements[s];
        if (e.column < 0) continue;
        if (e.column >= columns || e.row < 0 || e.row >= rows) throw ErrorException();
        ++starts[e.column + 1];
    }
    for (int32_t j = 0; j < columns; ++j) {
        poll(j);
        starts[j + 1] += starts[j];
    }
    const int32_t nnz = starts[columns];
    std::vector<int32_t> rowIndices(static_cast<std::size_t>(nnz));
    std::vector<double> values(static_cast<std::size_t>(nnz));
    std::vector<int32_t> next;
    next.reserve(static_cast<std::size_t>(columns));
    appendPolled(next, starts.begin(), static_cast<std::size_t>(columns));
    for (int32_t s = 0; s < pool.slots; ++s) {
        const StoreElement& e = pool.elements[s];
        if (e.column < 0) continue;
        int32_t pos = next[e.column]++;
        rowIndices[pos] = e.row;
        values[pos] = e.value;
    }
    std::vector<int32_t>().swap(next);
    for (int32_t j = 0; j < columns; ++j) {
        poll(j);
        sortIndicesWithValues(rowIndices.data() + starts[j], rowIndices.data() + starts[j + 1],
                              values.data() + starts[j]);
    }
    return CompressedSparseMatrix::fromVectors(rows, columns, std::move(values), std::move(rowIndices),
                                               std::move(starts));
}

void ModelStore::buildColumnMatrix(std::unique_ptr<CompressedSparseMatrix>& out) {
    reserve(rowCount_, columnCount_, matrix_.slots);
    out = poolMatrix(matrix_, rowCount_, columnCount_);
}

void ModelStore::buildQMatrix(std::unique_ptr<CompressedSparseMatrix>& out) {
    if (q_.slots == 0) return;
    reserveQ(columnCount_, 0);
    out = poolMatrix(q_, columnCount_, columnCount_);
}

void ModelStore::buildQcMatrices(std::vector<std::unique_ptr<CompressedSparseMatrix>>& out) {
    std::vector<std::unique_ptr<CompressedSparseMatrix>> built;
    built.reserve(qc_.size());
    for (int32_t k = 0; k < qcCount(); ++k) {
        reserveQc(0, k, columnCount_, qc_[k].slots);
        built.push_back(poolMatrix(qc_[k], columnCount_, columnCount_));
    }
    out.swap(built);
}

}  // namespace Tarvo
