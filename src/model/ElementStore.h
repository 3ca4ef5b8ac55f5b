#pragma once
// Pools of sparse (first index, second index, value) entries as the model store keeps
// them: a slot pool with a chained hash and doubly linked lists per line.
#include <cstdint>
#include <vector>

#include "model/StoreHashing.h"

namespace Tarvo {

// One pool slot: (row, column, value) of the matrix, or (i, j, value) of a quadratic
// part. A deleted slot has column -1 and value 0.
struct StoreElement {
    int32_t row = 0;
    int32_t column = -1;
    double value = 0.0;
};
static_assert(sizeof(StoreElement) == 16);

using ElementVector = std::vector<StoreElement>;

// Map from (row, column) to the pool slot of its live element. Home records lie in the
// first 2 x capacity of 4 x capacity records.
class ElementHash {
public:
    // Grows the table to `wanted` (or, with force, keeps its size) and rehashes the live
    // slots below `covered`. A repeated key raises ErrorException.
    void rebuild(const ElementVector& pool, int32_t wanted, bool force);
    void insert(const ElementVector& pool, int32_t slot, int32_t row, int32_t column);
    void remove(const ElementVector& pool, int32_t slot, int32_t row, int32_t column);
    int32_t find(const ElementVector& pool, int32_t row, int32_t column) const;

    bool hasTable() const { return capacity_ > 0; }
    int32_t covered() const { return covered_; }
    void setCovered(int32_t n) { covered_ = n; }
    int32_t capacity() const { return capacity_; }

private:
    uint32_t homeSlot(int32_t row, int32_t column) const;
    // Chains `slot` for its key; false when no free record was found.
    bool link(const ElementVector& pool, int32_t slot, int32_t row, int32_t column);

    std::vector<HashRecord> slots_;
    int32_t covered_ = 0;
    int32_t capacity_ = 0;
    int32_t cursor_ = -1;
};

// Doubly linked lists that chain the slots of a pool by line (the row or first index
// when byColumn is 0, the column or second index when it is 1), with one more list of
// deleted slots that are reused last-freed-first.
class LineLists {
public:
    void build(const ElementVector& pool, int32_t lineCapacity, int32_t slotCapacity,
               int32_t lineCount, uint32_t byColumn, int32_t slotCount);
    // Adds n entries to line `line`; `indices` are the other index of each entry.
    // Returns the first slot used.
    int32_t appendToLine(ElementVector& pool, ElementHash* hash, int32_t line, int32_t n,
                         const int32_t* indices, const double* values);
    // Adds n entries that share the other orientation's index `fixed`, each to the line
    // named by its own index.
    void appendAcross(ElementVector& pool, ElementHash* hash, int32_t fixed, int32_t n,
                      const int32_t* indices, const double* values);
    // Links the slots that `other` has just added from `firstSlot` on into these lines
    // and adopts its free list.
    void linkFrom(const ElementVector& pool, int32_t firstSlot, const LineLists& other);
    // Moves a live slot from its line to the end of the free list; in the by-row form
    // the slot also leaves the hash.
    void unlink(const ElementVector& pool, ElementHash* hash, int32_t slot);
    // Moves every slot of a line to the end of the free list (leaving the hash); with
    // `mark` the slots are marked deleted.
    void clearLine(ElementVector& pool, ElementHash* hash, int32_t line, bool mark);
    // Takes the slots that `other` has just freed out of these lines, marks them deleted
    // and adopts its free list.
    void dropFreed(ElementVector& pool, const LineLists& other);
    void copyFreeList(const LineLists& other);
    void grow(int32_t lineCapacity, int32_t slotCapacity);

    int32_t head(int32_t line) const { return head_[line]; }
    int32_t next(int32_t slot) const { return next_[slot]; }
    int32_t freeHead() const { return head_[lineCapacity_]; }
    int32_t freeTail() const { return tail_[lineCapacity_]; }
    int32_t lineCount() const { return static_cast<int32_t>(lineCount_); }
    int32_t lineCapacity() const { return lineCapacity_; }
    int32_t slotCount() const { return slotCount_; }
    int32_t slotCapacity() const { return slotCapacity_; }
    uint32_t byColumn() const { return byColumn_; }

private:
    int32_t lineOf(const StoreElement& e) const { return byColumn_ ? e.column : e.row; }
    void ensureLine(int32_t line);
    void ensureSlots(ElementVector& pool, int32_t needed);
    int32_t takeSlot();
    void pushBack(int32_t list, int32_t slot);
    void detach(int32_t list, int32_t slot);

    std::vector<int32_t> prev_, next_;
    std::vector<int32_t> head_, tail_;
    uint32_t lineCount_ = 0;
    int32_t lineCapacity_ = 0;
    int32_t slotCount_ = 0;
    int32_t slotCapacity_ = 0;
    uint32_t byColumn_ = UINT32_MAX;
};

// One pool with its hash and its two orientations of line lists: the constraint matrix
// (first = row, second = column), the quadratic objective and each quadratic constraint
// (first and second column index). The owner passes its line counts and capacities.
class ElementPool {
public:
    static constexpr int First = 0;
    static constexpr int Second = 1;

    int32_t capacity() const { return static_cast<int32_t>(elements.size()); }
    bool linesCurrent(int o) const { return (linesValid & (1u << o)) != 0; }

    // Grows the pool to `slots` entries (rehashing a built hash, growing current lists).
    void reserveSlots(int32_t slots);
    // Grows the line capacity of orientation `o` when its lists are current.
    void reserveLines(int o, int32_t lineCapacity);
    // Builds the lists of orientation `o` from the pool when they are not current.
    void ensureLines(int o, int32_t lineCount, int32_t lineCapacity);
    // Starts empty lists of orientation `o` (a new pool).
    void startLines(int o, int32_t lineCapacity);
    // Builds the hash over the pool when it has never been built.
    void ensureHash();

    // Slot of the live entry (first, second), or -1.
    int32_t find(int32_t first, int32_t second);
    double get(int32_t first, int32_t second);
    // Adds n entries on line `line` of orientation `o`; the others indices go with them.
    // Returns nothing; `slots` follows the slots the lists cover.
    void addLine(int o, int32_t line, int32_t n, const int32_t* indices, const double* values);
    // Deletes the live entry (first, second); its slot, or -1 when there is none.
    int32_t remove(int32_t first, int32_t second, int32_t firstLineCount,
                   int32_t firstLineCapacity);
    // Deletes every entry of one line of orientation `o` (both orientations must be
    // current or `o` current alone).
    void clearLine(int o, int32_t line);
    // Live entries of one line of orientation `o` (its lists must be current).
    template <class Fn>
    void forEachInLine(int o, int32_t line, Fn&& fn) const {
        if (line >= lines[o].lineCount()) return;
        for (int32_t s = lines[o].head(line); s != -1; s = lines[o].next(s)) fn(s, elements[s]);
    }
    // Repacks the live entries in slot order with their indices renumbered through the
    // maps (null keeps an index), then rebuilds the hash and the lists that existed;
    // `keep` names the only orientation rebuilt when both were current (-1: both).
    void repack(const int32_t* firstMap, const int32_t* secondMap, int keep,
                const int32_t lineCounts[2], const int32_t lineCapacities[2]);
    // Live entries (any value) and live entries with a non-zero value.
    int32_t countLive() const;
    int32_t countNonzero() const;
    // Returns the pool to its initial state and frees its memory.
    void reset();

    ElementVector elements;
    int32_t slots = 0;  // slots in use, deleted ones waiting for reuse included
    ElementHash hash;
    LineLists lines[2];
    uint32_t linesValid = 0;  // bit 0: first-index lists current, bit 1: second-index lists
};

}  // namespace Tarvo
