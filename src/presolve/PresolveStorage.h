#pragma once
// What both presolvers share: the linked line storage (a model held by columns and by rows
// with spare room, its non-empty lines linked in storage order), the stored infinity, the
// random weights for hashing lines, and basis statuses from values.
#include <cstdint>
#include <limits>

namespace Tarvo {

// The absence of a link in the linked lists of both storages.
constexpr int32_t NO_LINK = -66666666;
// A stored infinite bound.
constexpr double kStoredInfinity = std::numeric_limits<double>::max();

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

// Packs every linked vector to the front of the storage in link order.
void compactMajorVectors(const MajorStorage& s);
// Takes vector k out of the list of non-empty vectors.
void unlinkVector(LinkPair* links, int32_t k);

// Basis status of a value against its bounds and dual: 0 free, 3 or 2 at both bounds by
// the sign of the dual, 3 at lower, 2 at upper, 4 between (within the tolerance).
uint8_t basisStatusFromValue(double lower, double upper, double value, double dual, double tolerance);

// Park-Miller weights from the seed 12345678, in double arithmetic.
void fillRandomWeights(double* weights, int32_t count);

}  // namespace Tarvo
