#pragma once
// A numbered list of ordered sets of positions over one universe 0..universe-1, converted to
// and from 0/1 masks and sorted index arrays. Set indices are the caller's to keep in range;
// insert and assign take any position, the mask operations cover only positions below universe.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace Tarvo {

class IndexSetFamily {
public:
    // count empty sets; a negative count or universe is refused with std::length_error.
    IndexSetFamily(int32_t count, int32_t universe);

    void insert(int32_t k, int32_t position) { sets[size_t(k)].insert(position); }
    void erase(int32_t k, int32_t position) { sets[size_t(k)].erase(position); }
    void clear(int32_t k) { sets[size_t(k)].clear(); }
    void eraseFromAll(int32_t position);
    // Positions p < universe join set k when mask[p] != 0 and leave it otherwise; members at or
    // above universe stay.
    void setFromMask(int32_t k, const char* mask);
    // Set k becomes exactly the n listed positions (repeats collapse).
    void assign(int32_t k, int32_t n, const int32_t* positions);
    // universe elements, 1 where the position is in set k.
    std::vector<char> toMask(int32_t k) const;
    // out becomes the members of set k in ascending order; returns their count.
    int32_t toSortedArray(int32_t k, std::vector<int32_t>& out) const;
    // Drops the sets from newCount on, removes positions in [newUniverse, universe) from the
    // rest and appends empty sets up to newCount.
    void resize(int32_t newUniverse, int32_t newCount);

    std::vector<std::set<int32_t>> sets;
    int32_t count = 0;
    int32_t universe = 0;
};

}  // namespace Tarvo
