#include "ipm/TvxIpsBuffer.h"

#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {

TvxIpsBuffer::~TvxIpsBuffer() { release(); }

double* TvxIpsBuffer::acquire(int64_t count) {
    Entry* best = nullptr;
    for (Entry& e : entries_)
        if (!e.inUse && e.capacity >= count && (!best || e.capacity < best->capacity)) best = &e;
    if (best) {
        best->inUse = true;
        return best->data;
    }
    double* data = ipsAllocArray<double>(count);
    if (!data) return nullptr;
    entries_.push_back({data, count, true});
    return data;
}

void TvxIpsBuffer::giveBack(double* vector) {
    for (Entry& e : entries_)
        if (e.data == vector) e.inUse = false;
}

int TvxIpsBuffer::reset() {
    for (Entry& e : entries_) e.inUse = false;
    return 0;
}

void TvxIpsBuffer::release() {
    for (Entry& e : entries_) ipsAlignedFree(e.data);
    entries_.clear();
}

int createIpsBuffer(TvxIpsBuffer** out) { return createObject(out); }

}  // namespace Tarvo
