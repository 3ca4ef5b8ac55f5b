#pragma once
#include <cstdint>
#include <memory>

namespace Tarvo {

// Set of indices below a capacity N with O(1) membership and clearing in O(count).
class MarkedIndexSet {
public:
    // Drops the contents and sizes the set for indices 0 .. n-1.
    void reset(int n);
    // Marks i and lists it, unless it is already marked.
    void add(int i) {
        if (marks[i]) return;
        marks[i] = 1;
        items[count++] = i;
    }
    bool contains(int i) const { return marks[i] != 0; }
    void clear();

    int32_t count = 0;
    std::unique_ptr<uint8_t[]> marks;
    std::unique_ptr<int32_t[]> items;
};

}  // namespace Tarvo
