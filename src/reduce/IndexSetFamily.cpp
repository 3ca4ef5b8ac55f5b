#include "reduce/IndexSetFamily.h"

#include <stdexcept>

namespace Tarvo {
namespace {

void checkSizes(int32_t count, int32_t universe) {
    if (count < 0 || universe < 0) throw std::length_error("negative index set family size");
}

}  // namespace

IndexSetFamily::IndexSetFamily(int32_t newCount, int32_t newUniverse) {
    checkSizes(newCount, newUniverse);
    sets.resize(size_t(newCount));
    count = newCount;
    universe = newUniverse;
}

void IndexSetFamily::eraseFromAll(int32_t position) {
    for (std::set<int32_t>& s : sets) s.erase(position);
}

void IndexSetFamily::setFromMask(int32_t k, const char* mask) {
    std::set<int32_t>& s = sets[size_t(k)];
    for (int32_t p = 0; p < universe; ++p) {
        if (mask[p] != 0)
            s.insert(p);
        else
            s.erase(p);
    }
}

void IndexSetFamily::assign(int32_t k, int32_t n, const int32_t* positions) {
    std::set<int32_t>& s = sets[size_t(k)];
    s.clear();
    for (int32_t i = 0; i < n; ++i) s.insert(positions[i]);
}

std::vector<char> IndexSetFamily::toMask(int32_t k) const {
    const std::set<int32_t>& s = sets[size_t(k)];
    std::vector<char> mask(size_t(universe), 0);
    for (int32_t p = 0; p < universe; ++p) mask[size_t(p)] = s.count(p) != 0 ? 1 : 0;
    return mask;
}

int32_t IndexSetFamily::toSortedArray(int32_t k, std::vector<int32_t>& out) const {
    const std::set<int32_t>& s = sets[size_t(k)];
    out.assign(s.begin(), s.end());
    return int32_t(out.size());
}

void IndexSetFamily::resize(int32_t newUniverse, int32_t newCount) {
    checkSizes(newCount, newUniverse);
    if (size_t(newCount) < sets.size()) sets.resize(size_t(newCount));
    if (newUniverse < universe)
        for (std::set<int32_t>& s : sets) s.erase(s.lower_bound(newUniverse), s.lower_bound(universe));
    sets.resize(size_t(newCount));
    count = newCount;
    universe = newUniverse;
}

}  // namespace Tarvo
