#pragma once
// Weights of the name and element hashes of the model store.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tarvo {

inline constexpr int kHashWeightCount = 81;
inline constexpr uint32_t kHashWeights[kHashWeightCount] = {
    262139, 259459, 256889, 254291, 251701, 249133, 246709, 244247, 241667, 239179, 236609,
    233983, 231289, 228859, 226357, 223829, 221281, 218849, 216319, 213721, 211093, 208673,
    206263, 203773, 201233, 198637, 196159, 193603, 191161, 188701, 186149, 183761, 181303,
    178873, 176389, 173897, 171469, 169049, 166471, 163871, 161387, 158941, 156437, 153949,
    151531, 149159, 146749, 144299, 141709, 139369, 136889, 134591, 132169, 129641, 127343,
    124853, 122477, 120163, 117757, 115361, 112979, 110567, 108179, 105727, 103387, 101021,
    98639,  96179,  93911,  91583,  89317,  86939,  84521,  82183,  79939,  77587,  75307,
    72959,  70793,  68447,  66103};

// One record of a chained hash table: the entry (-1 = empty) and the next record of the
// chain (-1 = end). A removed entry keeps its link so the chain stays intact.
struct HashRecord {
    int32_t entry = -1;
    int32_t next = -1;
};

// Capacity grown by half plus a constant, computed in 64 bits and capped to int32.
int32_t grownCapacity(int64_t base, int64_t extra);

// Number of records of a table for `capacity` entries (4 per entry); std::bad_alloc
// when that exceeds the 32-bit record numbers.
std::size_t hashRecordCount(int32_t capacity);

// Advances `cursor` to the next record whose entry and link are both -1, going round
// the table once; -1 when a second overrun finds none.
int32_t takeFreeHashRecord(const std::vector<HashRecord>& records, int32_t& cursor);

// Raises the internal error of a broken table (a repeated key, no free record).
[[noreturn]] void throwDuplicateKey();

// Chains `entry` behind the end of the chain that starts at `home`, in a free record;
// used while a table is rebuilt. A chained entry for which `sameKey` holds is a
// duplicate and raises ErrorException, and so does a table without a free record.
template <class SameKey>
void chainBehind(std::vector<HashRecord>& records, int32_t& cursor, int32_t home, int32_t entry,
                 SameKey sameKey) {
    int32_t r = home;
    while (true) {
        if (sameKey(records[r].entry)) throwDuplicateKey();
        if (records[r].next == -1) break;
        r = records[r].next;
    }
    int32_t free = takeFreeHashRecord(records, cursor);
    if (free < 0) throwDuplicateKey();
    records[r].next = free;
    records[free] = {entry, -1};
}

}  // namespace Tarvo
