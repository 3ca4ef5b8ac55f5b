#include "simplex/MarkedIndexSet.h"

namespace Tarvo {

void MarkedIndexSet::reset(int n) {
    marks.reset();
    items.reset();
    const size_t size = n > 0 ? size_t(n) : 0;
    marks.reset(new uint8_t[size]());
    items.reset(new int32_t[size]());
    count = 0;
}

void MarkedIndexSet::clear() {
    for (int k = 0; k < count; ++k) marks[items[k]] = 0;
    count = 0;
}

}  // namespace Tarvo
