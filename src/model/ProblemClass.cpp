#include "model/ProblemClass.h"

namespace Tarvo {

ProblemClass chooseProblemClass(const ModelParts& parts) {
    const bool quadratic = parts.quadraticObjective;
    const bool constrained = parts.quadraticConstraints > 0;
    const bool conic = parts.cones;
    const bool discrete = parts.discrete > 0;
    const int kinds = int(quadratic) + int(constrained) + int(conic) + int(discrete);
    if (kinds == 0) return ProblemClass::Linear;
    if (kinds == 1) {
        if (quadratic) return ProblemClass::Quadratic;
        if (constrained) return ProblemClass::QuadraticallyConstrained;
        if (conic) return ProblemClass::Conic;
        return ProblemClass::MixedInteger;
    }
    if (kinds == 2 && quadratic && constrained)
        return ProblemClass::QuadraticObjectiveWithConstraints;
    return ProblemClass::Unsupported;
}

std::string describeParts(const ModelParts& parts) {
    std::string text;
    const auto add = [&text](bool held, const char* what) {
        if (!held) return;
        if (!text.empty()) text += ", ";
        text += what;
    };
    add(parts.discrete > 0, "integer columns, indicators or SOS sets");
    add(parts.quadraticObjective, "a quadratic objective");
    add(parts.quadraticConstraints > 0, "quadratic constraints");
    add(parts.cones, "cones or matrix variables");
    return text;
}

}  // namespace Tarvo
