#pragma once
// The order in which updates are added into a target: a block of the factor (or the rows
// of a block column of right-hand sides riding along a factorisation). Floating-point sums
// depend on their order, and threads finish updates in an order of their own; so every
// target adds its updates in the fixed order of its update list (their ranks). An update
// whose predecessors in the list have not all been added yet parks at the target: its
// product, or, once the parked products fill their budget, only its job, whose product is
// formed when its turn comes. The update that brings the target to a parked one adds it.
// So the sums are the same to the bit on every run and thread count.
#include <cstdint>

#include "supernodal/KolmLock.h"
#include "supernodal/KolmMemory.h"
#include "supernodal/jobs/JobStack.h"
#include "supernodal/spd/SpdKernels.h"

namespace Tarvo::Kolm {

// An update parked at its target block until its turn: its product with the maps that
// place it, or only its job.
struct ParkedUpdate {
    int64_t rank = 0;
    bool has_product = false;
    UpdateShape shape;
    KArray<double> prod;
    KArray<int32_t> row_map;
    KArray<int32_t> col_map;
    FACTORIZATION_JOB_STRUCT job{};
    ParkedUpdate* next = nullptr;   // the next parked at the block (by rank), or the next free
    ParkedUpdate* owned = nullptr;  // every record of the run, for its release
};

// What one factorisation keeps of the order: per target, the updates added so far and the
// parked ones; the records of parked updates, reused from one park to the next; and the
// number of product values parked, against a budget.
class UpdateOrder {
public:
    UpdateOrder() = default;
    UpdateOrder(const UpdateOrder&) = delete;
    UpdateOrder& operator=(const UpdateOrder&) = delete;
    ~UpdateOrder();

    // Every target at the start of its list, at most `budget` parked product values; an
    // allocation status.
    int32_t prepare(int64_t n_targets, int64_t budget, bool parallel);

    // Parks the job of the update of `rank` into target b when it is not its turn and the
    // parked products fill their budget: 1 then (the job is done for now), 0 when the
    // update goes on to form its product, -1 (stat set) when no record could be had.
    int32_t parkJobWhenFull(int64_t b, int64_t rank, const FACTORIZATION_JOB_STRUCT& job,
                            KolmLock& targetLock, int32_t& stat);

    // Adds the update of `rank` in target b's list (its product in buffer.prod, placed by
    // shape, into T, the target's values) in its turn, and then every parked update that
    // follows it, forming the products of parked jobs with product(job, shape) into
    // buffer; otherwise parks the product, handing buffer the arrays of a free record.
    // False on a failure (stat set when no record could be had).
    template <class Product>
    bool deliver(int64_t b, int64_t rank, double* T, const UpdateShape& shape,
                 THREADED_BUFFER& buffer, KolmLock& targetLock, int32_t& stat, Product product);

    // No update parked: true at the end of every run that did not fail.
    bool allAdded() const;

private:
    ParkedUpdate* takeRecord();
    void giveBack(ParkedUpdate* record);
    void insert(int64_t b, ParkedUpdate* record);
    // The next parked update of b when it is its turn (taken off the list), else null; the
    // caller holds b's lock.
    ParkedUpdate* nextInTurn(int64_t b);
    bool parkProduct(int64_t b, int64_t rank, const UpdateShape& shape, THREADED_BUFFER& buffer);

    bool parallel_ = true;
    int64_t budget_ = 0;
    KArray<int64_t> applied_;       // per block
    KArray<ParkedUpdate*> parked_;  // per block, ascending rank
    KolmLock recordLock_;           // the free records and the parked product count
    int64_t parkedValues_ = 0;
    ParkedUpdate* free_ = nullptr;
    ParkedUpdate* owned_ = nullptr;
};

template <class Product>
bool UpdateOrder::deliver(int64_t b, int64_t rank, double* T, const UpdateShape& shape,
                          THREADED_BUFFER& buffer, KolmLock& targetLock, int32_t& stat,
                          Product product) {
    if (parallel_) targetLock.lock();
    if (applied_[b] != rank) {
        const bool parked = parkProduct(b, rank, shape, buffer);
        if (parallel_) targetLock.unlock();
        if (!parked) stat = kAllocFailed;
        return parked;
    }
    if (parallel_) targetLock.unlock();
    // Its turn: no other update touches the block until this one moves the count on.
    add_update(T, shape, buffer.prod.data());
    for (;;) {
        if (parallel_) targetLock.lock();
        ++applied_[b];
        ParkedUpdate* record = nextInTurn(b);
        if (parallel_) targetLock.unlock();
        if (!record) return true;
        bool ok = true;
        if (record->has_product) {
            add_update(T, record->shape, record->prod.data());
        } else {
            UpdateShape formed;
            ok = product(record->job, formed);
            if (ok) add_update(T, formed, buffer.prod.data());
        }
        giveBack(record);
        if (!ok) return false;
    }
}

}  // namespace Tarvo::Kolm
