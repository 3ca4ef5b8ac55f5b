// Growth of the integer list storage of the orderings, keeping its contents.
#include <algorithm>

#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

void KOLM_RESIZE_INT_ARRAY(KArray<int32_t>& array, int64_t present, int64_t& wanted,
                           int32_t* status) {
    status[0] = status[1] = status[2] = 0;
    if (present < 0 || wanted < 0 || present > array.size()) {
        status[0] = -13;
        status[1] = present < 0 ? 2 : 3;
        return;
    }
    const int64_t keep = std::min(present, wanted);
    KArray<int32_t> copy;
    if (int32_t st = copy.allocate(keep)) {
        status[0] = -11;
        status[2] = st;
        return;
    }
    std::copy(array.data(), array.data() + keep, copy.data());
    array.release();
    if (int32_t st = array.allocate(wanted)) {
        // The new length cannot be had: back to the present length and contents.
        if (array.allocate(present) != 0) {
            status[0] = -11;
            status[2] = st;
            return;
        }
        std::copy(copy.data(), copy.data() + keep, array.data());
        wanted = present;
        status[0] = 1;
        status[2] = st;
        return;
    }
    std::copy(copy.data(), copy.data() + keep, array.data());
}

}  // namespace Tarvo::Kolm
