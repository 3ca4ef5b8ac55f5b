#include "model/ParameterSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
    const ParameterTable& table = ParameterTable::defaults();
    Entries& e = entries_.data;
    for (auto [group, key] : ParameterTable::publicIntKeys()) {
        const IntParamDef& d = table.intDef(group, key);
        e.ints.push_back({d.name, d.value, d.value, d.minimum, d.maximum});
    }
    for (auto [group, key] : ParameterTable::publicRealKeys()) {
        const RealParamDef& d = table.realDef(group, key);
        e.reals.push_back({d.name, d.value, d.value, d.minimum, d.maximum});
    }
    for (auto [group, key] : ParameterTable::publicStringKeys()) {
        const StringParamDef& d = table.stringDef(group, key);
        e.strings.push_back({d.name, d.value, d.value});
    }
    entries_.reindex();
}

void ParameterSet::Entries::buildIndex(Index& index) {
    sortedIndex(ints, index.ints);
    sortedIndex(reals, index.reals);
    sortedIndex(strings, index.strings);
}

IntParamEntry* ParameterSet::findInt(const char* name) { return findByName(entries_.index.ints, name); }
RealParamEntry* ParameterSet::findReal(const char* name) { return findByName(entries_.index.reals, name); }
StringParamEntry* ParameterSet::findString(const char* name) { return findByName(entries_.index.strings, name); }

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
    table = std::move(fresh);
}

}  // namespace Tarvo
