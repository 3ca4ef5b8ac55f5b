#include "model/ParameterSet.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"

namespace Tarvo {
namespace {

template <typename Entry>
void sortedIndex(std::vector<Entry>& entries, std::vector<Entry*>& index) {
    index.clear();
    for (Entry& e : entries) index.push_back(&e);
    std::sort(index.begin(), index.end(),
              [](const Entry* a, const Entry* b) { return a->name < b->name; });
}

// Binary search by unsigned byte-wise comparison of zero-terminated names.
template <typename Entry>
Entry* findByName(const std::vector<Entry*>& index, const char* name) {
    if (!name) return nullptr;
    const int n = int(index.size());
    int lo = 0, hi = n;
    while (hi >= lo) {
        const int mid = (lo + hi) / 2;
        if (mid == n) return nullptr;
        const int cmp = std::strcmp(name, index[size_t(mid)]->name.c_str());
        if (cmp < 0) hi = mid - 1;
        else if (cmp > 0) lo = mid + 1;
        else return index[size_t(mid)];
    }
    return nullptr;
}

}  // namespace

ParameterSet::ParameterSet() {
    ParameterTable table;
    for (const IntParamDef& d : table.listPublicInts())
        ints_.push_back({d.name, d.value, d.value, d.minimum, d.maximum});
    for (const RealParamDef& d : table.listPublicDoubles())
        reals_.push_back({d.name, d.value, d.value, d.minimum, d.maximum});
    for (const StringParamDef& d : table.listPublicStrings())
        strings_.push_back({d.name, d.value, d.value});
    rebuildIndex();
}

ParameterSet::ParameterSet(const ParameterSet& other)
    : ints_(other.ints_), reals_(other.reals_), strings_(other.strings_) {
    rebuildIndex();
}

ParameterSet& ParameterSet::operator=(const ParameterSet& other) {
    if (this != &other) {
        ints_ = other.ints_;
        reals_ = other.reals_;
        strings_ = other.strings_;
        rebuildIndex();
    }
    return *this;
}

void ParameterSet::rebuildIndex() {
    sortedIndex(ints_, intIndex_);
    sortedIndex(reals_, realIndex_);
    sortedIndex(strings_, stringIndex_);
}

IntParamEntry* ParameterSet::findInt(const char* name) { return findByName(intIndex_, name); }
RealParamEntry* ParameterSet::findReal(const char* name) { return findByName(realIndex_, name); }
StringParamEntry* ParameterSet::findString(const char* name) {
    return findByName(stringIndex_, name);
}

void ParameterSet::makeTable(ParameterTable& table) const {
    auto& self = const_cast<ParameterSet&>(*this);  // lookups do not modify
    ParameterTable fresh;
    for (IntParamDef& def : fresh.listPublicInts())
        if (const IntParamEntry* e = self.findInt(def.name.c_str())) {
            ParameterTable::checkRange(def, e->value);
            def.value = e->value;
        }
    for (RealParamDef& def : fresh.listPublicDoubles())
        if (const RealParamEntry* e = self.findReal(def.name.c_str())) {
            ParameterTable::checkRange(def, e->value);
            def.value = e->value;
        }
    for (StringParamDef& def : fresh.listPublicStrings())
        if (const StringParamEntry* e = self.findString(def.name.c_str())) def.value = e->value;
    table = fresh;
}

}  // namespace Tarvo
