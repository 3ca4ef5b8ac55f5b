#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/ParameterTable.h"

namespace Tarvo {

struct IntParamEntry {
    std::string name;
    int32_t value, defaultValue, minimum, maximum;
};
struct RealParamEntry {
    std::string name;
    double value, defaultValue, minimum, maximum;
};
struct StringParamEntry {
    std::string name;
    std::string value, defaultValue;
};

// The 40 public parameters a host sets by name. Values are stored unchecked;
// bounds are checked when the container becomes a table (makeTable).
class ParameterSet {
public:
    ParameterSet();
    ParameterSet(const ParameterSet& other);
    ParameterSet& operator=(const ParameterSet& other);

    IntParamEntry* findInt(const char* name);
    RealParamEntry* findReal(const char* name);
    StringParamEntry* findString(const char* name);

    // Builds a fresh table with the container's values; an out-of-range value raises
    // ArgumentOutOfRangeException and leaves `table` as it was.
    void makeTable(ParameterTable& table) const;

    const std::vector<IntParamEntry>& ints() const { return ints_; }
    const std::vector<RealParamEntry>& reals() const { return reals_; }
    const std::vector<StringParamEntry>& strings() const { return strings_; }

private:
    void rebuildIndex();

    std::vector<IntParamEntry> ints_;
    std::vector<RealParamEntry> reals_;
    std::vector<StringParamEntry> strings_;
    std::vector<IntParamEntry*> intIndex_;
    std::vector<RealParamEntry*> realIndex_;
    std::vector<StringParamEntry*> stringIndex_;
};

}  // namespace Tarvo
