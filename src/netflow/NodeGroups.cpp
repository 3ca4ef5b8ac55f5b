#include "netflow/NodeGroups.h"

#include <new>

namespace Tarvo {

NodeGroups::NodeGroups(int32_t firstRoomSlots, int32_t groups) {
    reshape(firstRoomSlots, groups);
}

NodeGroups::NodeGroups(int32_t n) : NodeGroups(n, n) {
    owner.assign(size_t(std::max(n, 0)), -1);
    resetToSingletons();
}

void NodeGroups::sizeArrays(int64_t length) {
    if (length < 0 || length >= int64_t(INT32_MAX)) throw std::bad_alloc();
    members.resize(size_t(length), 0);
    scratch.resize(size_t(length), 0);
}

void NodeGroups::reshape(int32_t firstRoomSlots, int32_t groups) {
    if (firstRoomSlots < 0 || groups < 0) throw std::bad_alloc();
    sizeArrays(int64_t(firstRoomSlots) + int64_t(gap) * groups);
    firstRoom = firstRoomSlots;
    groupCount = groups;
    starts.resize(size_t(groups) + 1, 0);
    ends.resize(size_t(groups), 0);
    resetOffsets();
}

void NodeGroups::resetOffsets() {
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t start = g == 0 ? 0 : firstRoom + (g - 1) * gap;
        starts[size_t(g)] = start;
        ends[size_t(g)] = start;
    }
    starts[size_t(groupCount)] = int32_t(members.size());
}

void NodeGroups::resetToSingletons() {
    NETFLOW_CHECK(owner.size() <= size_t(groupCount));
    resetOffsets();
    for (int32_t i = 0; i < int32_t(owner.size()); ++i) {
        owner[size_t(i)] = i;
        addMember(i, i);
    }
}

void NodeGroups::initSingletons(int32_t n) {
    reshape(n, n);
    owner.resize(size_t(n), -1);
    resetToSingletons();
}

void NodeGroups::addMember(int32_t g, int32_t v) {
    NETFLOW_CHECK(g >= 0 && g < groupCount);
    raiseHighest(g);
    if (ends[size_t(g)] >= starts[size_t(g) + 1]) makeRoomForOne(g);
    members[size_t(ends[size_t(g)]++)] = v;
}

// Moves slots starts[first] .. ends[last]-1 (groups first..last with the free slots
// between them) by `by` places and shifts their offsets with them.
void NodeGroups::moveGroups(int32_t first, int32_t last, int32_t by) {
    const auto begin = members.begin() + starts[size_t(first)];
    const auto end = members.begin() + ends[size_t(last)];
    if (by < 0) std::copy(begin, end, begin + by);
    else std::copy_backward(begin, end, end + by);
    for (int32_t g = first; g <= last; ++g) {
        starts[size_t(g)] += by;
        ends[size_t(g)] += by;
    }
}

// Room for one more member behind group g: from the nearest earlier boundary with three
// free slots (all but one move to g), from the front, or from the first later group with
// two free slots behind it; when none has room, the groups are laid out again.
void NodeGroups::makeRoomForOne(int32_t g) {
    for (int32_t b = g; b >= 1; --b) {
        const int32_t free = starts[size_t(b)] - ends[size_t(b) - 1];
        if (free > 2) return moveGroups(b, g, -(free - 1));
    }
    if (starts[0] >= 2) return moveGroups(0, g, -starts[0]);
    for (int32_t i = g + 1; i < groupCount; ++i) {
        const int32_t free = starts[size_t(i) + 1] - ends[size_t(i)];
        if (free >= 2) return moveGroups(g + 1, i, free - 1);
    }
    layOutAgain(g, 1);
}

// Room for k more members behind group g: the same three searches, each moving by k (the
// front by all its slots).
void NodeGroups::makeRoomFor(int32_t g, int32_t k) {
    for (int32_t b = g; b >= 1; --b)
        if (ends[size_t(b) - 1] + k <= starts[size_t(b)]) return moveGroups(b, g, -k);
    if (starts[0] >= k) return moveGroups(0, g, -starts[0]);
    for (int32_t j = g + 1; j < groupCount; ++j)
        if (ends[size_t(j)] + k <= starts[size_t(j) + 1]) return moveGroups(g + 1, j, k);
    layOutAgain(g, k);
}

// No boundary has room: packs the groups again from slot 0, each followed by `gap` free
// slots and group g by k more, growing the arrays by at least half when they are too short.
void NodeGroups::layOutAgain(int32_t g, int32_t k) {
    int64_t used = 0;
    for (int32_t h = 0; h < groupCount; ++h) used += groupSize(h);
    const int64_t needed = used + int64_t(gap) * groupCount + k;
    if (needed > int64_t(members.size()))
        sizeArrays(std::max<int64_t>(needed, int64_t(members.size()) + int64_t(members.size()) / 2));
    int32_t slot = 0;
    for (int32_t h = 0; h < groupCount; ++h) {
        const int32_t size = groupSize(h);
        std::copy(members.begin() + starts[size_t(h)], members.begin() + ends[size_t(h)],
                  scratch.begin() + slot);
        starts[size_t(h)] = slot;
        ends[size_t(h)] = slot + size;
        slot += size + gap + (h == g ? k : 0);
    }
    starts[size_t(groupCount)] = int32_t(members.size());
    members.swap(scratch);
}

void NodeGroups::removeMember(int32_t g, int32_t v) {
    NETFLOW_CHECK(g >= 0 && g < groupCount);
    const auto first = members.begin() + starts[size_t(g)];
    const auto last = members.begin() + ends[size_t(g)];
    const auto at = std::find(first, last, v);
    if (at == last) return;
    if (at - first < last - at) {
        std::copy_backward(first, at, at + 1);
        ++starts[size_t(g)];
    } else {
        std::copy(at + 1, last, at);
        --ends[size_t(g)];
    }
}

void NodeGroups::detachNode(int32_t v) {
    const int32_t g = owner[size_t(v)];
    if (g >= 0) {
        if (groupSize(g) > 1) removeMember(g, v);
        else ends[size_t(g)] = starts[size_t(g)];
    }
    owner[size_t(v)] = -1;
}

void NodeGroups::mergeGroup(int32_t from, int32_t to) {
    if (from == to) return;
    NETFLOW_CHECK(from >= 0 && from < groupCount && to >= 0 && to < groupCount);
    const std::vector<int32_t> moved(members.begin() + starts[size_t(from)],
                                     members.begin() + ends[size_t(from)]);
    ends[size_t(from)] = starts[size_t(from)];
    for (int32_t v : moved) owner[size_t(v)] = to;
    appendList(to, moved);
}

void NodeGroups::mergeIntoSmallest(const std::vector<int32_t>& groups) {
    if (groups.empty()) return;
    const int32_t smallest = *std::min_element(groups.begin(), groups.end());
    for (int32_t g : groups) mergeGroup(g, smallest);
}

void NodeGroups::uniteGroupsOf(int32_t u, int32_t v) {
    const int32_t gu = owner[size_t(u)];
    const int32_t gv = owner[size_t(v)];
    if (gu < gv) mergeGroup(gv, gu);
    else if (gv < gu) mergeGroup(gu, gv);
}

}  // namespace Tarvo
