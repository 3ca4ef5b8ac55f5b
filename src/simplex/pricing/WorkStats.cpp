// Work statistics of the primal and dual engines and their work monitor.
#include <cfloat>
#include <cmath>

#include "core/ParameterTable.h"
#include "simplex/pricing/Pricing.h"

namespace Tarvo {
namespace {

struct MonitorSettings {
    double refactorWeight;  // 10^v
    double tolerance;       // 1 + 10^v
    int period;
};

MonitorSettings monitorSettings(const ParameterTable& parameters) {
    MonitorSettings s;
    s.refactorWeight = std::pow(10.0, parameters.spxReal(58).value);
    s.tolerance = 1.0 + std::pow(10.0, parameters.spxReal(59).value);
    s.period = int(parameters.spxReal(60).value);
    if (s.period < 1) s.period = 1;
    return s;
}

// The common tail of both monitors: k iterations in this pass, W the work of the one just
// ended. Returns whether the flag is to be set.
template <typename Stats>
bool monitorSays(Stats& s, double w) {
    ++s.iterations;
    const int k = ++s.passIterations;
    s.passWork += w;
    s.smoothedIterationWork = 0.03 * w + 0.97 * s.smoothedIterationWork;
    const MonitorSettings settings = monitorSettings(*s.parameters);
    bool flag = false;
    if (k > 200 && s.passWork > (std::pow(s.elementsAtPassStart, 1.5) + 5.0 * s.rows) * 15.0) flag = true;
    if (k % settings.period == 0) {
        const double a = (std::pow(s.sizeAtPassStart, 1.5) * settings.refactorWeight + s.passWork) / k;
        if (a < s.bestAverage) s.bestAverage = a;
        if (a > s.bestAverage * settings.tolerance && k > settings.period) flag = true;
    }
    return flag;
}

template <typename Stats>
void startMeasurement(Stats& s, double lEntries, double uEntries) {
    ++s.loopStarts;
    s.smoothedPassWork = s.loopStarts > 1 ? 0.8 * s.smoothedPassWork + 0.2 * s.passWork : s.passWork;
    s.passWork = 0.0;
    s.passIterations = 0;
    s.smoothedIterationWork = 0.0;
    s.lSize = lEntries + s.rows;
    s.etaSize = 0.0;
    s.uSize = uEntries + s.rows;
    if (s.uSize < 1.0) s.uSize = 1.0;
    s.sizeAtPassStart = s.lSize + s.etaSize + s.uSize;
    s.elementsAtPassStart = lEntries + uEntries;
    s.bestAverage = DBL_MAX;
    s.monitorFlag = 0;
}

template <typename Stats>
void growFactor(Stats& s, double rowEtaLength, double spikeLength, double replacedLength) {
    s.etaSize += rowEtaLength + 1.0;
    s.uSize += spikeLength - replacedLength;
    if (s.uSize <= 0.0) s.uSize = 1.0;
}

}  // namespace

PrimalWorkStats::PrimalWorkStats(const ParameterTable& params, int n, int m)
    : bestAverage(DBL_MAX), parameters(&params), columns(n), rows(m) {}

void PrimalWorkStats::startPeriod(double lEntries, double uEntries) {
    selectionWork = engineWork = pricingWork = 0.0;
    startMeasurement(*this, lEntries, uEntries);
}

void PrimalWorkStats::endIteration() {
    const double w = engineWork + pricingWork;
    averageSelection = 0.999 * averageSelection + 0.001 * selectionWork;
    averageEngine = 0.999 * averageEngine + 0.001 * engineWork;
    averagePricing = 0.999 * averagePricing + 0.001 * pricingWork;
    selectionWork = engineWork = pricingWork = 0.0;
    if (monitorSays(*this, w)) monitorFlag = 1;
}

void PrimalWorkStats::addUpdate(double rowEtaLength, double spikeLength, double replacedLength) {
    growFactor(*this, rowEtaLength, spikeLength, replacedLength);
}

DualWorkStats::DualWorkStats(const ParameterTable& params, int n, int m)
    : bestAverage(DBL_MAX), parameters(&params), columns(n), rows(m) {}

void DualWorkStats::startPeriod(double lEntries, double uEntries) {
    selectionWork = 0.0;
    for (double& w : work) w = 0.0;
    startMeasurement(*this, lEntries, uEntries);
}

void DualWorkStats::endIteration() {
    const double w = work[0] + work[1] + work[2] + work[3];
    averages[0] = 0.999 * averages[0] + 0.001 * selectionWork;
    for (int k = 0; k < 4; ++k) averages[k + 1] = 0.999 * averages[k + 1] + 0.001 * work[k];
    selectionWork = 0.0;
    for (double& x : work) x = 0.0;
    if (monitorSays(*this, w)) monitorFlag = 1;
}

void DualWorkStats::addUpdate(double rowEtaLength, double spikeLength, double replacedLength) {
    growFactor(*this, rowEtaLength, spikeLength, replacedLength);
}

}  // namespace Tarvo
