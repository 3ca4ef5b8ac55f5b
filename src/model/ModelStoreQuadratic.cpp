// Quadratic objective and quadratic constraints of the model store.
#include <algorithm>

#include "core/Exceptions.h"
#include "model/ModelStore.h"

namespace Tarvo {

namespace {
int32_t grown(int64_t base, int64_t extra) { return grownCapacity(base, extra); }
}  // namespace

// Sets or creates entry (i, j) of one quadratic pool; indices must be columns.
void ModelStore::setQuadraticEntry(ElementPool& pool, int32_t i, int32_t j, double value) {
    if (!pool.linesCurrent(ElementPool::First) && !pool.linesCurrent(ElementPool::Second))
        ensureQLines(pool, ElementPool::Second);
    pool.ensureHash();
    int32_t slot = pool.hash.find(pool.elements, i, j);
    if (slot >= 0) {
        pool.elements[slot].value = value;
        return;
    }
    if (i < 0 || j < 0 || i >= columnCount_ || j >= columnCount_) throw ErrorException();
    if (pool.slots == pool.capacity()) pool.reserveSlots(grown(pool.slots, 1000));
    pool.addLine(ElementPool::First, i, 1, &j, &value);
}

int32_t ModelStore::deleteQuadraticEntry(ElementPool& pool, int32_t i, int32_t j) {
    if (i < 0 || j < 0) return -1;
    return pool.remove(i, j, columnCount_, columnCapacity_);
}

void ModelStore::setQElement(int32_t i, int32_t j, double value) {
    setQuadraticEntry(q_, i, j, value);
}

double ModelStore::getQElement(int32_t i, int32_t j) {
    if (i < 0 || j < 0) return 0.0;
    return q_.get(i, j);
}

int32_t ModelStore::deleteQElement(int32_t i, int32_t j) { return deleteQuadraticEntry(q_, i, j); }

void ModelStore::reserveQ(int32_t columns, int32_t entries) {
    reserve(0, columns, 0);
    q_.reserveSlots(entries);
}

int32_t ModelStore::qcIndexOfRow(int32_t row) const {
    for (int32_t k = 0; k < qcCount(); ++k)
        if (qcRow_[k] == row) return k;
    return -1;
}

bool ModelStore::validLinearRow(int32_t row) const {
    return row >= 0 && row < rowCount_ && rowKind_[row] == RowKind::Linear;
}

void ModelStore::setQcElement(int32_t row, int32_t i, int32_t j, double value) {
    if (!validLinearRow(row) || i < 0 || j < 0 || i >= columnCount_ || j >= columnCount_)
        throw ErrorException();
    int32_t k = qcIndexOfRow(row);
    if (k < 0) {
        if (qcCount() >= static_cast<int32_t>(qc_.capacity()))
            reserveQc(qc_.capacity() == 0 ? 100 : grown(static_cast<int64_t>(qc_.capacity()), 100),
                      -1, 0, 0);
        k = qcCount();
        qcRow_.push_back(row);
        qc_.emplace_back();
    }
    setQuadraticEntry(qc_[k], i, j, value);
}

double ModelStore::getQcElement(int32_t row, int32_t i, int32_t j) {
    int32_t k = qcIndexOfRow(row);
    if (k < 0 || i < 0 || j < 0) return 0.0;
    return qc_[k].get(i, j);
}

int32_t ModelStore::deleteQcElement(int32_t row, int32_t i, int32_t j) {
    int32_t k = qcIndexOfRow(row);
    if (k < 0) return -1;
    return deleteQuadraticEntry(qc_[k], i, j);
}

void ModelStore::removeQc(int32_t row) {
    int32_t k = qcIndexOfRow(row);
    if (k < 0) return;
    int32_t last = qcCount() - 1;
    if (k != last) {
        qcRow_[k] = qcRow_[last];
        qc_[k] = std::move(qc_[last]);
    }
    qcRow_.pop_back();
    qc_.pop_back();
}

void ModelStore::reserveQc(int32_t constraints, int32_t k, int32_t columns, int32_t entries) {
    reserve(0, columns, 0);
    if (constraints > 0 && static_cast<int32_t>(qc_.capacity()) < constraints) {
        qc_.reserve(static_cast<std::size_t>(constraints));
        qcRow_.reserve(static_cast<std::size_t>(constraints));
    }
    if (k >= 0 && k < qcCount()) qc_[k].reserveSlots(entries);
}

// Deletes every entry of a quadratic pool in which the column is either index.
void ModelStore::clearQuadraticColumn(ElementPool& pool, int32_t column) {
    if (pool.slots == 0) return;
    ensureQLines(pool, ElementPool::First);
    ensureQLines(pool, ElementPool::Second);
    pool.clearLine(ElementPool::First, column);
    pool.clearLine(ElementPool::Second, column);
}

void ModelStore::repackQuadratic(ElementPool& pool, const int32_t* columnMap) {
    const int32_t counts[2] = {columnCount_, columnCount_};
    const int32_t capacities[2] = {columnCapacity_, columnCapacity_};
    pool.repack(columnMap, columnMap, -1, counts, capacities);
}

}  // namespace Tarvo
