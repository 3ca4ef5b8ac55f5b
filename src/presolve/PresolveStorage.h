#pragma once
// What both presolvers share: the linked line storage (a model held by columns and by rows
// with spare room, its non-empty lines linked in storage order) and how a model is copied
// into it, the random weights for hashing lines, and basis statuses
// from values.
#include <cfloat>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/UninitializedAllocator.h"
#include "model/ModelStore.h"  // kStoreInfinity: an infinite bound as it is stored

namespace Tarvo {

// The absence of a link in the linked lists of both storages.
constexpr int32_t NO_LINK = -66666666;

// The entry arrays of the linked storage keep spare room that no line reads before it
// grows into it: resizing them leaves the new numbers uninitialised.
template <class T>
using EntryVector = std::vector<T, UninitializedAllocator<T>>;

// Neighbours of a row or column in storage order.
struct LinkPair {
    int32_t prev = NO_LINK;
    int32_t next = NO_LINK;
};

// One storage (by columns or by rows): the lines' starts, values, minor indices, lengths
// and links; node numMajor is the tail sentinel, whose start ends the usable space.
struct MajorStorage {
    int32_t* starts;
    double* values;
    int32_t* minorIndex;
    int32_t* lengths;
    LinkPair* links;
    int32_t numMajor;
};

// A bound as the storage keeps it: beyond the problem-data infinity (1e100) it becomes the
// stored infinity.
double storedBound(double b);
// Entry capacity trunc(entries x growth + columns) computed in 64 bits, at least `atLeast`;
// NoMemoryException when 32-bit positions cannot address it.
int32_t entryCapacity(double entries, double growthFactor, int32_t columns, int32_t atLeast);
// The same capacity capped at `limit` (at most 2^31 - 1) instead of failing; NoMemoryException
// only when even `atLeast` exceeds the cap.
int32_t cappedEntryCapacity(double entries, double growthFactor, int32_t columns, int32_t atLeast, int64_t limit);
// Copies entries [begin, end) of a compressed column into the storage at `put`, summing
// entries of one row and dropping magnitudes of 1e-13 or less; returns the number kept.
// positionOfRow holds -1 for every row on entry and on return. A row index outside
// [0, rows) raises ErrorException. Entries before `last` (the end of the whole matrix) may
// be read ahead, for the columns that follow.
int32_t copyMergedColumn(const int32_t* rowIndex, const double* values, int32_t begin, int32_t end, int32_t last,
                         int32_t rows, int32_t put, int32_t* outRow, double* outValue,
                         std::vector<int32_t>& positionOfRow);
// Links the vectors with entries in index order; node `count` is the sentinel.
void linkNonEmpty(std::vector<LinkPair>& links, const std::vector<int32_t>& lengths, int32_t count);

// Packs every linked vector to the front of the storage in link order.
void compactMajorVectors(const MajorStorage& s);
// Takes vector k out of the list of non-empty vectors.
void unlinkVector(LinkPair* links, int32_t k);

// Basis status of a value against its bounds and dual, within the tolerance: 3 or 2 at both
// bounds by the sign of the dual, 3 at lower, 2 at upper; off its bounds 0 (free) when both
// lie beyond 1e20, else 4 (between).
uint8_t basisStatusFromValue(double lower, double upper, double value, double dual, double tolerance);

// A value that postsolve computed from others, moved onto the bound it passes when it passes
// it by no more than `rounding` (what the arithmetic may have lost: at 1e20, 1e20 + 1 - 1e20
// is 0); any other value as it is.
double withinBoundsOfRounding(double value, double lower, double upper, double rounding);
// What rounding may have taken from a sum of `count` terms whose magnitudes add up to
// `magnitude`: (count + 2) units in the last place of it.
inline double roundingOfSum(int32_t count, double magnitude) { return double(count + 2) * DBL_EPSILON * magnitude; }

// Park-Miller weights from the seed (12345678 unless given), in double arithmetic.
void fillRandomWeights(double* weights, int32_t count, double seed = 12345678.0);

}  // namespace Tarvo
