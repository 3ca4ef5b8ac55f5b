#pragma once
// Routines on one copy of the presolver's linked line storage: a column of the
// column-wise copy or a row of the row-wise copy. The non-empty lines form a doubly linked
// chain in storage order that ends at a sentinel node (index = number of lines); space
// between a line's end and the next line's start is free for the first of them.
#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/PresolveProblem.h"

namespace Tarvo {

// Makes room for `extra` (>= 1) more entries at the end of `line`. Returns true when no
// room can be made (the line then keeps its entries and its place in the chain); false
// when start[line] + length[line] + extra < start[next line] on return. The line may have
// moved to the free end of the storage, and other lines by compaction.
bool reserveLineSpace(int32_t* starts, double* values, int32_t* indices, int32_t* lengths,
                      LinkPair* links, int32_t sentinel, int32_t line, int32_t extra);

// A private copy of a line's entries without the one whose index is skipIndex: k values
// followed by k int32 indices, k = count - 1 when skipIndex >= 0, else count. The skipped
// index must occur exactly once among the copied entries; otherwise ErrorException.
struct LineCopy {
    std::unique_ptr<double[]> block;
    int32_t count = 0;
    double* values() const { return block.get(); }
    int32_t* indices() const { return reinterpret_cast<int32_t*>(block.get() + count); }
};
LineCopy copyLineWithout(const double* values, const int32_t* indices, int32_t count, int32_t start,
                         int32_t skipIndex);

// Appends the line's entries without the one whose index is skipIndex (the same rule as
// copyLineWithout) to outValues and outIndices; returns the place of the first one.
int64_t appendLineWithout(const double* values, const int32_t* indices, int32_t count, int32_t start,
                          int32_t skipIndex, std::vector<double>& outValues, std::vector<int32_t>& outIndices);

// Drops from `line` the `count` entries whose index carries bit 0x08 in `marks` (the
// caller counted them): by swaps with the last entries when fewer than half are marked,
// else by an order-keeping compaction. lengths[line] drops by count; count becomes 0.
void removeMarkedEntries(int32_t line, const uint8_t* marks, const int32_t* starts, int32_t* lengths,
                         int32_t* indices, double* values, int32_t& count);

// Removes the entry with the given index from a line by moving the line's last entry into
// its place. Returns false when the index is not in the line.
bool removeEntryBySwap(int32_t line, int32_t index, const int32_t* starts, int32_t* lengths,
                       int32_t* indices, double* values);

}  // namespace Tarvo
