#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ParameterTable.h"

namespace Tarvo {

struct IntParamEntry {
    std::string name;
    int32_t value, defaultValue, minimum, maximum;
    // Whether the value may be stored: it lies within the definition's bounds.
    bool accepts(int32_t candidate) const { return ParameterTable::withinRange(candidate, minimum, maximum); }
};
struct RealParamEntry {
    std::string name;
    double value, defaultValue, minimum, maximum;
    // Whether the value may be stored: it lies within the definition's bounds (NaN never does).
    bool accepts(double candidate) const { return ParameterTable::withinRange(candidate, minimum, maximum); }
};
struct StringParamEntry {
    std::string name;
    std::string value, defaultValue;
};

// The 40 public parameters a host sets by name. Every way in (the model's setters, task files)
// stores only values within the bounds (accepts); makeTable checks them once more.
class ParameterSet {
public:
    // The public parameters at their defaults. Copies find by name in their own entries.
    ParameterSet();

    IntParamEntry* findInt(const char* name);
    RealParamEntry* findReal(const char* name);
    StringParamEntry* findString(const char* name);

    // Builds a fresh table with the container's values; an out-of-range value raises
    // ArgumentOutOfRangeException and leaves `table` as it was.
    void makeTable(ParameterTable& table) const;

    const std::vector<IntParamEntry>& ints() const { return entries_.data.ints; }
    const std::vector<RealParamEntry>& reals() const { return entries_.data.reals; }
    const std::vector<StringParamEntry>& strings() const { return entries_.data.strings; }

private:
    // The entries sorted by name, for the binary search of find*.
    struct Index {
        std::vector<IntParamEntry*> ints;
        std::vector<RealParamEntry*> reals;
        std::vector<StringParamEntry*> strings;
    };
    // The entries in the public orders.
    struct Entries {
        std::vector<IntParamEntry> ints;
        std::vector<RealParamEntry> reals;
        std::vector<StringParamEntry> strings;
        void buildIndex(Index& index);
    };

    IndexedData<Entries, Index> entries_;
};

}  // namespace Tarvo
