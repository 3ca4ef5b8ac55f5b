#pragma once
#include <cstdint>
#include <string>

namespace Tarvo {

// What a model holds besides its linear part.
struct ModelParts {
    bool quadraticObjective = false;   // a quadratic objective with at least one entry
    int64_t quadraticConstraints = 0;  // rows with a quadratic part
    bool cones = false;                // a column in a cone, or a matrix variable
    int64_t discrete = 0;              // integer columns + indicator records + SOS sets
};

// The problem-data class able to hold a model. Each class holds one kind of part only, so a
// model with parts of two kinds is refused rather than solved without some of them.
enum class ProblemClass {
    Linear,
    Quadratic,
    QuadraticallyConstrained,
    Conic,
    MixedInteger,
    // A quadratic objective together with quadratic constraints and nothing else.
    QuadraticObjectiveWithConstraints,
    // Any other mix of kinds.
    Unsupported
};

ProblemClass chooseProblemClass(const ModelParts& parts);

// The kinds of parts the model holds, for a message: "integer columns, indicators or SOS sets,
// a quadratic objective".
std::string describeParts(const ModelParts& parts);

}  // namespace Tarvo
