#include "reduce/ValuePattern.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Tarvo {
namespace {

// The class number a pattern stores as a double, rounded half away from zero.
int32_t classOf(double v) { return int32_t(std::round(v)); }

}  // namespace

void DokMatrix::valuePattern(ValuePattern& out) const {
    // A NaN (only raw writes can store one) has no class: it would break the ordering.
    std::vector<double> distinct = values();
    distinct.erase(std::remove_if(distinct.begin(), distinct.end(), [](double v) { return std::isnan(v); }),
                   distinct.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    if (!out.classes)
        out.classes = std::make_unique<DokMatrix>(rows, cols, 0.0);
    else
        out.classes->clearEntries();
    // The class of a value is its 1-based position among the distinct values; the entries
    // are written in key order, each at the end of the map.
    Map& classes = out.classes->entries_;
    for (const auto& [key, value] : entries_) {
        if (std::isnan(value)) continue;
        const auto it = std::lower_bound(distinct.begin(), distinct.end(), value);
        classes.emplace_hint(classes.end(), key, double(it - distinct.begin() + 1));
    }
    out.classCount = int32_t(distinct.size());
}

void makeValuePatterns(const std::vector<const DokMatrix*>& mats, std::vector<ValuePattern>& out) {
    out.resize(mats.size());
    for (size_t i = 0; i < mats.size(); ++i) mats[i]->valuePattern(out[i]);
}

void refineValuePattern(ValuePattern* target, const ValuePattern& a, const ValuePattern* b) {
    const ValuePattern& base = b != nullptr ? *b : a;
    const ValuePattern& second = b != nullptr ? a : *target;
    // Each position holds p + (kP + 1) q with p <= kP, so distinct pairs (p, q) stay distinct.
    DokMatrix combined(*base.classes);
    combined.addScaled(double(base.classCount) + 1.0, *second.classes);
    combined.valuePattern(*target);
}

void refineValuePatterns(std::vector<ValuePattern>& target, const std::vector<ValuePattern>& a,
                         const std::vector<ValuePattern>* b) {
    if (b != nullptr) {
        target.resize(a.size());
        for (size_t i = 0; i < a.size(); ++i) refineValuePattern(&target[i], a[i], &b->at(i));
    } else {
        for (size_t i = 0; i < target.size(); ++i) refineValuePattern(&target[i], a.at(i), nullptr);
    }
}

void randomizeClassValues(const int& seed, const ValuePattern& p, std::unique_ptr<DokMatrix>& out,
                          bool divideByClassSize) {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(seed));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const DokMatrix& classes = *p.classes;
    const std::vector<int32_t> r = classes.rowIndices(), c = classes.colIndices();
    std::vector<double> v = classes.values();
    const int32_t k = p.classCount;

    std::vector<double> weight(size_t(std::max(k, 0)) + 1, 0.0);  // weight[0] unused
    for (int32_t j = 1; j <= k; ++j) weight[size_t(j)] = uniform(generator);
    const auto inRange = [k](int32_t cls) { return cls >= 1 && cls <= k; };

    std::vector<int32_t> size(weight.size(), 0);
    if (divideByClassSize)
        for (double value : v)
            if (inRange(classOf(value))) ++size[size_t(classOf(value))];
    for (double& value : v) {
        const int32_t cls = classOf(value);
        if (!inRange(cls))
            value = 0.0;
        else
            value = divideByClassSize ? weight[size_t(cls)] / size[size_t(cls)] : weight[size_t(cls)];
    }
    if (out)
        out->assignTriplets(int64_t(v.size()), r.data(), c.data(), v.data(), classes.rows, classes.cols);
    else
        out = std::make_unique<DokMatrix>(v.size(), r.data(), c.data(), v.data(), classes.rows, classes.cols);
}

}  // namespace Tarvo
