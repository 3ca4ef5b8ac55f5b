// The clipping of the Douglas-Rachford metric around a centre, and the one-dimensional
// k-means that finds the centre of a metric spread over many orders of magnitude.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <set>
#include <vector>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/solver/TvxFirstOrderLinear.h"

namespace Tarvo {
namespace {

constexpr int32_t kCategory = 22;
constexpr int32_t kLevel = 5;

// A draw from [0, count) by the generator's 32-bit outputs: v mod count, drawing again while
// v lies in the incomplete block at the top of the range.
uint32_t drawIndex(std::mt19937& generator, uint32_t count) {
    const uint32_t top = 0xffffffffu;
    for (;;) {
        const uint32_t v = uint32_t(generator());
        if (v / count >= top / count && top % count != count - 1) continue;
        return v % count;
    }
}

}  // namespace

void KMeans1D::initCentres() {
    centres.clear();
    const uint32_t count = uint32_t(points.size());
    if (count < uint32_t(std::max(k_, 1))) return;
    std::mt19937 generator(5489u);
    std::set<uint32_t> chosen;
    while (chosen.size() < size_t(k_)) chosen.insert(drawIndex(generator, count));
    for (const uint32_t index : chosen) {
        auto at = points.begin();
        std::advance(at, index);
        centres.push_back(at->value);
    }
}

void KMeans1D::assign() {
    for (Point& point : points) {
        double best = 3.4028234663852886e38;
        int32_t cluster = -1, index = 0;
        for (const double centre : centres) {
            const double distance = std::fabs(point.value - centre);
            if (distance < best) {
                best = distance;
                cluster = index;
            }
            ++index;
        }
        point.cluster = cluster;
    }
}

void KMeans1D::update() {
    std::vector<double> sum(centres.size(), 0.0);
    std::vector<int64_t> count(centres.size(), 0);
    for (const Point& point : points) {
        if (point.cluster < 0) continue;
        sum[size_t(point.cluster)] += point.value;
        ++count[size_t(point.cluster)];
    }
    size_t index = 0;
    // A cluster without points keeps its centre.
    for (double& centre : centres) {
        if (count[index] > 0) centre = sum[index] / double(count[index]);
        ++index;
    }
}

void KMeans1D::run() {
    const BlasThreadGuard team(threads_);
    const std::clock_t started = std::clock();
    initCentres();
    if (centres.empty()) return;
    for (int32_t pass = 0; pass < limit_; ++pass) {
        const std::list<double> previous = centres;
        assign();
        update();
        double sum = 0.0;
        auto b = previous.begin();
        for (const double centre : centres) sum += std::fabs(centre - *b++);
        if (messenger_) messenger_->printf(kCategory, kLevel, "Iter = %d | sum = %e\n", pass, sum);
        if (sum < tolerance_) break;
    }
    if (messenger_)
        messenger_->printf(kCategory, kLevel, "Elasped time = %e (%d threads)\n",
                           double(std::clock() - started) / CLOCKS_PER_SEC, threads_);
}

void clipMetric(int32_t count, double* work, double* values, double a, double* centre, TvxMessenger* messenger,
                int32_t threads) {
    *centre = 1.0;
    double smallest = 1e20, largest = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) values[i] = 1e20;
        smallest = std::min(smallest, values[i]);
        largest = std::max(largest, values[i]);
    }
    const double product = smallest * largest;
    if ((product > 1e6 || product < 1e-6) && count >= 2) {
        for (int32_t i = 0; i < count; ++i) work[i] = std::log10(values[i]);
        KMeans1D clusters(2, messenger, 20, 1e-5, threads);
        for (int32_t i = 0; i < count; ++i) clusters.addPoint(work[i]);
        clusters.run();
        if (clusters.centres.size() >= 2)
            *centre = std::sqrt(std::pow(10.0, clusters.centres.front()) * std::pow(10.0, clusters.centres.back()));
    }
    const double c = *centre, upper = 1.0 / a;
    for (int32_t i = 0; i < count; ++i) values[i] = c * std::min(upper, std::max(a, values[i] / c));
}

void elementwiseMax(int32_t n, const double* a, const double* b, double* out) {
    for (int32_t i = 0; i < n; ++i) out[i] = std::max(a[i], b[i]);
}

}  // namespace Tarvo
