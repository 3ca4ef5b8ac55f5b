#include "supernodal/spd/UpdateOrder.h"

#include <new>

namespace Tarvo::Kolm {

UpdateOrder::~UpdateOrder() {
    while (owned_) {
        ParkedUpdate* record = owned_;
        owned_ = record->owned;
        delete record;
    }
}

int32_t UpdateOrder::prepare(int64_t n_targets, int64_t budget, bool parallel) {
    parallel_ = parallel;
    budget_ = budget;
    parkedValues_ = 0;
    if (int32_t rc = applied_.allocateFilled(1, std::max<int64_t>(n_targets, 1), 0)) return rc;
    if (int32_t rc = parked_.allocateFilled(1, std::max<int64_t>(n_targets, 1), nullptr)) return rc;
    return 0;
}

ParkedUpdate* UpdateOrder::takeRecord() {
    if (parallel_) recordLock_.lock();
    ParkedUpdate* record = free_;
    if (record) {
        free_ = record->next;
    } else if ((record = new (std::nothrow) ParkedUpdate)) {
        record->owned = owned_;
        owned_ = record;
    }
    if (parallel_) recordLock_.unlock();
    return record;
}

void UpdateOrder::giveBack(ParkedUpdate* record) {
    if (parallel_) recordLock_.lock();
    if (record->has_product)
        parkedValues_ -= int64_t(record->shape.n_cols) * record->shape.n_rows;
    record->next = free_;
    free_ = record;
    if (parallel_) recordLock_.unlock();
}

void UpdateOrder::insert(int64_t b, ParkedUpdate* record) {
    ParkedUpdate** at = &parked_[b];
    while (*at && (*at)->rank < record->rank) at = &(*at)->next;
    record->next = *at;
    *at = record;
}

ParkedUpdate* UpdateOrder::nextInTurn(int64_t b) {
    ParkedUpdate* record = parked_[b];
    if (!record || record->rank != applied_[b]) return nullptr;
    parked_[b] = record->next;
    return record;
}

int32_t UpdateOrder::parkJobWhenFull(int64_t b, int64_t rank,
                                     const FACTORIZATION_JOB_STRUCT& job, KolmLock& targetLock,
                                     int32_t& stat) {
    if (parallel_) targetLock.lock();
    bool full = applied_[b] != rank;
    if (full) {
        if (parallel_) recordLock_.lock();
        full = parkedValues_ >= budget_;
        if (parallel_) recordLock_.unlock();
    }
    ParkedUpdate* record = full ? takeRecord() : nullptr;
    if (record) {
        record->rank = rank;
        record->has_product = false;
        record->job = job;
        insert(b, record);
    }
    if (parallel_) targetLock.unlock();
    if (!full) return 0;
    if (!record) {
        stat = kAllocFailed;
        return -1;
    }
    return 1;
}

bool UpdateOrder::parkProduct(int64_t b, int64_t rank, const UpdateShape& shape,
                              THREADED_BUFFER& buffer) {
    ParkedUpdate* record = takeRecord();
    if (!record) return false;
    record->rank = rank;
    record->has_product = true;
    record->prod.swap(buffer.prod);
    record->row_map.swap(buffer.row_map);
    record->col_map.swap(buffer.col_map);
    record->shape = shape;
    if (shape.row_map) record->shape.row_map = record->row_map.data();
    if (shape.col_map) record->shape.col_map = record->col_map.data();
    if (parallel_) recordLock_.lock();
    parkedValues_ += int64_t(shape.n_cols) * shape.n_rows;
    if (parallel_) recordLock_.unlock();
    insert(b, record);
    return true;
}

bool UpdateOrder::allAdded() const {
    for (int64_t b = parked_.lo(); b <= parked_.hi(); ++b)
        if (parked_[b]) return false;
    return true;
}

}  // namespace Tarvo::Kolm
