#pragma once
// Value patterns: the stored entries of a matrix grouped into classes of exactly equal value,
// their joint refinement over several matrices, and seeded random weights per class, from
// which the symmetry reduction builds generic matrices of a given structure.
#include <cstdint>
#include <memory>
#include <vector>

#include "reduce/DokMatrix.h"

namespace Tarvo {

struct ValuePattern {
    // The source's stored positions, each holding its class number 1..classCount (as a double);
    // classes are numbered in ascending order of the distinct source values. Null until computed.
    std::unique_ptr<DokMatrix> classes;
    int32_t classCount = 0;
};

// out[i] becomes the pattern of mats[i]; out is resized to mats' length.
void makeValuePatterns(const std::vector<const DokMatrix*>& mats, std::vector<ValuePattern>& out);

// With b: target becomes the refinement of b by a. Without b: target (which must hold a
// pattern) is refined in place by a. Two positions share a class of the result exactly when
// they share a class in both patterns; a position stored in only one pattern gets its own class.
void refineValuePattern(ValuePattern* target, const ValuePattern& a, const ValuePattern* b);

// Element-wise refineValuePattern. With b, target is resized to a's length; b shorter than a
// (or, without b, a shorter than target) throws std::out_of_range after refining the records
// before it.
void refineValuePatterns(std::vector<ValuePattern>& target, const std::vector<ValuePattern>& a,
                         const std::vector<ValuePattern>* b);

// A matrix with p.classes' positions and dimensions whose values are one uniform [0, 1) draw
// per class (classes 1..k drawn in order from MT19937 seeded with seed), divided by the class
// size when asked. Assigned to out when it holds a matrix, otherwise built new in it.
void randomizeClassValues(const int& seed, const ValuePattern& p, std::unique_ptr<DokMatrix>& out,
                          bool divideByClassSize);

}  // namespace Tarvo
