#include "model/StoreHashing.h"

#include <new>

#include "core/Exceptions.h"

namespace Tarvo {

int32_t grownCapacity(int64_t base, int64_t extra) {
    int64_t n = base * 3 / 2 + extra;
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

void throwDuplicateKey() { throw ErrorException(); }

std::size_t hashRecordCount(int32_t capacity) {
    int64_t n = int64_t{capacity} * 4;
    if (n > INT32_MAX) throw std::bad_alloc();
    return static_cast<std::size_t>(n);
}

int32_t takeFreeHashRecord(const std::vector<HashRecord>& records, int32_t& cursor) {
    const int32_t total = static_cast<int32_t>(records.size());
    bool wrapped = false;
    while (true) {
        ++cursor;
        if (cursor >= total) {
            if (wrapped) return -1;
            wrapped = true;
            cursor = -1;
            continue;
        }
        if (records[cursor].entry == -1 && records[cursor].next == -1) return cursor;
    }
}

}  // namespace Tarvo
