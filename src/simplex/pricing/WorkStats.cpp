// Work statistics of the primal and dual engines and their work monitor.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "simplex/SimplexSettings.h"
#include "simplex/pricing/Pricing.h"

namespace Tarvo {

WorkMonitor::WorkMonitor(const SimplexSettings& settings, int n, int m)
    : bestAverage(DBL_MAX),
      refactorWeight(settings.monitorWeight),
      tolerance(settings.monitorTolerance),
      period(settings.monitorPeriod),
      columns(n),
      rows(m) {}

void WorkMonitor::startMeasurement(double lEntries, double uEntries) {
    ++loopStarts;
    smoothedPassWork = loopStarts > 1 ? 0.8 * smoothedPassWork + 0.2 * passWork : passWork;
    passWork = 0.0;
    passIterations = 0;
    smoothedIterationWork = 0.0;
    lSize = lEntries + rows;
    etaSize = 0.0;
    uSize = uEntries + rows;
    if (uSize < 1.0) uSize = 1.0;
    sizeAtPassStart = lSize + etaSize + uSize;
    elementsAtPassStart = lEntries + uEntries;
    bestAverage = DBL_MAX;
    monitorFlag = 0;
}

void WorkMonitor::monitor(double w) {
    ++iterations;
    const int k = ++passIterations;
    passWork += w;
    smoothedIterationWork = 0.03 * w + 0.97 * smoothedIterationWork;
    if (k > 200 && passWork > (std::pow(elementsAtPassStart, 1.5) + 5.0 * rows) * 15.0) monitorFlag = 1;
    if (k % period == 0) {
        const double a = (std::pow(sizeAtPassStart, 1.5) * refactorWeight + passWork) / k;
        if (a < bestAverage) bestAverage = a;
        if (a > bestAverage * tolerance && k > period) monitorFlag = 1;
    }
}

void WorkMonitor::addUpdate(double rowEtaLength, double spikeLength, double replacedLength) {
    etaSize += rowEtaLength + 1.0;
    uSize += spikeLength - replacedLength;
    if (uSize <= 0.0) uSize = 1.0;
}

PrimalWorkStats::PrimalWorkStats(const SimplexSettings& settings, int n, int m) : WorkMonitor(settings, n, m) {}

void PrimalWorkStats::startPeriod(double lEntries, double uEntries) {
    selectionWork = engineWork = pricingWork = 0.0;
    startMeasurement(lEntries, uEntries);
}

void PrimalWorkStats::endIteration() {
    const double w = engineWork + pricingWork;
    averageSelection = 0.999 * averageSelection + 0.001 * selectionWork;
    averageEngine = 0.999 * averageEngine + 0.001 * engineWork;
    averagePricing = 0.999 * averagePricing + 0.001 * pricingWork;
    selectionWork = engineWork = pricingWork = 0.0;
    monitor(w);
}

DualWorkStats::DualWorkStats(const SimplexSettings& settings, int n, int m) : WorkMonitor(settings, n, m) {}

void DualWorkStats::startPeriod(double lEntries, double uEntries) {
    selectionWork = 0.0;
    for (double& w : work) w = 0.0;
    startMeasurement(lEntries, uEntries);
}

void DualWorkStats::endIteration() {
    const double w = work[0] + work[1] + work[2] + work[3];
    averages[0] = 0.999 * averages[0] + 0.001 * selectionWork;
    for (int k = 0; k < 4; ++k) averages[k + 1] = 0.999 * averages[k + 1] + 0.001 * work[k];
    selectionWork = 0.0;
    for (double& x : work) x = 0.0;
    monitor(w);
}

}  // namespace Tarvo
