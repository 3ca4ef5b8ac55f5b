#include "presolve/PresolveLineStorage.h"

#include "core/Exceptions.h"

namespace Tarvo {

namespace {

int32_t freeEnd(const int32_t* starts, const int32_t* lengths, const LinkPair* links, int32_t sentinel) {
    const int32_t last = links[sentinel].prev;
    return last == NO_LINK ? 0 : starts[last] + lengths[last];
}

}  // namespace

bool reserveLineSpace(int32_t* starts, double* values, int32_t* indices, int32_t* lengths, LinkPair* links,
                      int32_t sentinel, int32_t line, int32_t extra) {
    const int32_t next = links[line].next;
    // A line outside the chain (next is NO_LINK) has no room of its own: it goes to the end.
    if (next != NO_LINK && int64_t(starts[line]) + lengths[line] + extra < starts[next]) return false;
    if (next == sentinel) {
        compactMajorVectors({starts, values, indices, lengths, links, sentinel});
        return int64_t(starts[line]) + lengths[line] + extra >= starts[sentinel];
    }
    int32_t free = freeEnd(starts, lengths, links, sentinel);
    const int32_t length = lengths[line];
    if (int64_t(free) + length + extra >= starts[sentinel]) {
        compactMajorVectors({starts, values, indices, lengths, links, sentinel});
        free = freeEnd(starts, lengths, links, sentinel);
    }
    if (int64_t(free) + length + extra >= starts[sentinel]) return true;

    const int32_t start = starts[line];
    for (int32_t k = 0; k < length; ++k) {
        indices[free + k] = indices[start + k];
        values[free + k] = values[start + k];
    }
    starts[line] = free;
    unlinkVector(links, line);
    const int32_t last = links[sentinel].prev;
    links[line].prev = last;
    links[line].next = sentinel;
    if (last != NO_LINK) links[last].next = line;
    links[sentinel].prev = line;
    return false;
}

namespace {

// Throws ErrorException unless skipIndex < 0 or it occurs exactly once among the count
// entries from start: the copies are sized for one entry less.
void checkSkippedOnce(const int32_t* indices, int32_t count, int32_t start, int32_t skipIndex) {
    if (count < 0) throw ErrorException();
    if (skipIndex < 0) return;
    int32_t found = 0;
    for (int32_t k = start; k < start + count; ++k) found += indices[k] == skipIndex;
    if (found != 1) throw ErrorException();
}

}  // namespace

LineCopy copyLineWithout(const double* values, const int32_t* indices, int32_t count, int32_t start,
                         int32_t skipIndex) {
    checkSkippedOnce(indices, count, start, skipIndex);
    LineCopy copy;
    copy.count = skipIndex >= 0 ? count - 1 : count;
    const int64_t doubles = (3 * int64_t(copy.count) + 1) / 2;
    if (doubles == 0) return copy;
    copy.block.reset(new double[size_t(doubles)]);
    double* outValues = copy.values();
    int32_t* outIndices = copy.indices();
    int32_t out = 0;
    for (int32_t k = start; k < start + count; ++k) {
        if (indices[k] == skipIndex) continue;
        outValues[out] = values[k];
        outIndices[out] = indices[k];
        ++out;
    }
    return copy;
}

int64_t appendLineWithout(const double* values, const int32_t* indices, int32_t count, int32_t start,
                          int32_t skipIndex, std::vector<double>& outValues, std::vector<int32_t>& outIndices) {
    checkSkippedOnce(indices, count, start, skipIndex);
    const int64_t begin = int64_t(outValues.size());
    for (int32_t k = start; k < start + count; ++k) {
        if (indices[k] == skipIndex) continue;
        outValues.push_back(values[k]);
        outIndices.push_back(indices[k]);
    }
    return begin;
}

void removeMarkedEntries(int32_t line, const uint8_t* marks, const int32_t* starts, int32_t* lengths,
                         int32_t* indices, double* values, int32_t& count) {
    const int32_t length = lengths[line];
    if (count <= 0 || length == 0) {
        count = 0;
        return;
    }
    const int32_t start = starts[line];
    int32_t end = start + length;
    if (2 * int64_t(count) < length) {
        // Few marked entries: each is overwritten by the line's last entry, which is then
        // examined in its place.
        int32_t removed = 0;
        for (int32_t k = start; removed < count && k < end;) {
            if (marks[indices[k]] & 0x08) {
                --end;
                indices[k] = indices[end];
                values[k] = values[end];
                ++removed;
            } else {
                ++k;
            }
        }
    } else {
        int32_t out = start;
        for (int32_t k = start; k < end; ++k) {
            if (marks[indices[k]] & 0x08) continue;
            indices[out] = indices[k];
            values[out] = values[k];
            ++out;
        }
        end = out;
    }
    lengths[line] = end - start;
    count = 0;
}

bool removeEntryBySwap(int32_t line, int32_t index, const int32_t* starts, int32_t* lengths, int32_t* indices,
                       double* values) {
    const int32_t start = starts[line], last = start + lengths[line] - 1;
    for (int32_t k = start; k <= last; ++k) {
        if (indices[k] != index) continue;
        indices[k] = indices[last];
        values[k] = values[last];
        --lengths[line];
        return true;
    }
    return false;
}

}  // namespace Tarvo
