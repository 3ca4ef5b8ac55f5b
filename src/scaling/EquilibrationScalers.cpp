#include <cmath>

#include "scaling/MatrixScaler.h"

namespace Tarvo {

void ScalerA::scale(ScalingContext& context) {
    if (!beginScale(context)) return;
    prepare(context, true);
    const bool columns = columnsFirst(context);
    scalePass(context, columns);
    if (bothDirections) scalePass(context, !columns);
    averageConeFactors(context);
    apply(context);
}

std::unique_ptr<MatrixScaler> ScalerA::clone() const { return std::make_unique<ScalerA>(*this); }

double ScalerB::combineFactor(double minimum, double maximum) const {
    return std::sqrt(minimum * maximum);
}

void ScalerB::scale(ScalingContext& context) {
    if (!beginScale(context)) return;
    prepare(context, true);
    const bool columns = columnsFirst(context);
    double initialRatio = 0.0, lastSecond = 0.0;
    for (int32_t pass = 0; pass < passLimit; ++pass) {
        const double first = scalePass(context, columns);
        lastSecond = scalePass(context, !columns);
        if (pass == 0) {
            initialRatio = first;
            if (first < ratioThreshold) break;
        } else if (lastSecond > improvementRatio * first) {
            break;
        }
    }
    if (initialRatio < ratioThreshold || lastSecond > improvementRatio * initialRatio) {
        // Not worth it: back to unit factors, nothing applied.
        prepare(context, true);
        return;
    }
    averageConeFactors(context);
    apply(context);
}

std::unique_ptr<MatrixScaler> ScalerB::clone() const { return std::make_unique<ScalerB>(*this); }

}  // namespace Tarvo
