#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/LineNames.h"
#include "model/StoreHashing.h"

namespace Tarvo {

// Dictionary from a row or column index to its name and back: names by index plus a
// chained hash table of 4 x capacity records. A name is held by at most one index.
class NameIndex {
public:
    // Enters `name` for `index`. When another index already holds the name the two
    // duplicate-name warning lines go to standard output and nothing is entered; the
    // result says whether the name was entered.
    bool insert(int32_t index, const char* name);
    int32_t lookup(const char* name) const;
    void remove(int32_t index);
    // The name, or null when the index has none or lies at or beyond count.
    const char* nameAt(int32_t index) const;
    // Enlarges to `capacity` and rehashes; with `force` the table is rebuilt even when
    // the capacity suffices. A name met twice raises ErrorException.
    void grow(int32_t capacity, bool force);
    // Replaces the text of an index without touching the table; a rebuild must follow.
    void setAt(int32_t index, const char* name);
    void setCount(int32_t n);
    // Forgets every name (capacity is kept).
    void clear();
    // Frees the hash table: lookups then scan the names, and the next insert or removal
    // builds the table again. For a list of millions of names that are seldom looked up.
    void releaseTable();
    // For an empty index: frees the hash table while every name entered is `prefix` followed
    // by its own index in decimal ("x0", "x1", ...). Such names cannot repeat, so they go in
    // without a table and a lookup reads the index from the name, and their texts are an
    // indexed LineNames list (made only when read). The first other name, or a text set by
    // setAt, builds the table again (or, after setAt, at the next insert).
    void useIndexedNames(const std::string& prefix);

    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }
    // The list of names when exactly the indices 0..n-1 are named and the list holds no more
    // (a copy of it shares the texts until either side changes); null otherwise.
    const LineNames* everyName(int32_t n) const;

private:
    uint32_t homeSlot(const char* name) const;
    // Builds the table again after releaseTable.
    void ensureTable();
    bool link(int32_t index, const char* name);
    // True when `name` is the indexed name of `index` (useIndexedNames).
    bool isIndexedName(int32_t index, const char* name) const;
    // The index an indexed name stands for, or -1 (canonical decimal digits only).
    int32_t indexOfIndexedName(const char* name) const;
    // Stores the text of `index` (no table change).
    void store(int32_t index, const char* name);

    LineNames names_;  // capacity entries; shared with the problems built while unchanged
    std::vector<uint8_t> named_;
    std::vector<HashRecord> slots_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t cursor_ = -1;
    bool tableReleased_ = false;
    bool indexedNames_ = false;  // every name is prefix_ + its index; no table
    std::string prefix_;
};

}  // namespace Tarvo
