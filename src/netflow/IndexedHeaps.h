#pragma once
// Binary heaps of {key, node} entries that know the slot of every node, so a node whose
// key improves is found in constant time and moved up. One design in two orders:
// smallest key first (the open nodes of the shortest-path and label-correcting searches)
// and largest key first (the active nodes of the cost-scaling refine phases).
//
// An entry only ever moves up when its key changes (there is no sift-down on update), so
// callers change a present node's key only towards the top. Of two equal keys the one that
// reached its place first stays above; on removal the left child wins a tie.
#include <cstdint>
#include <vector>

#include "netflow/NetFlowCheck.h"

namespace Tarvo {

template <class Key, class Node, bool LargestFirst>
struct IndexedHeap {
    struct Entry {
        Key key;
        Node node;
    };

    std::vector<Entry> entries;      // slots 0 .. size-1 hold the heap; children of e: 2e+1, 2e+2
    std::vector<int32_t> positions;  // slot of each node's entry, -1 when absent
    int32_t size = 0;

    // A heap for nodes 0 .. capacity-1: zeroed slots, every position -1, and one spare slot
    // behind them (none for capacity 0), which popTop may read. It never reallocates
    // afterwards.
    explicit IndexedHeap(int32_t capacity = 0)
        : entries(size_t(capacity) + (capacity > 0 ? 1 : 0), Entry{Key(0), Node(0)}),
          positions(size_t(capacity), -1) {}

    bool empty() const { return size == 0; }
    int32_t capacity() const { return int32_t(positions.size()); }
    bool contains(int32_t node) const { return positions[size_t(node)] >= 0; }
    // The top entry; the heap must not be empty.
    const Entry& top() const { return entries[0]; }

    // Moves the entry at `slot` up while it belongs strictly before its parent.
    void siftUp(int32_t slot) {
        const Entry moving = entries[size_t(slot)];
        while (slot > 0) {
            const int32_t parent = (slot - 1) / 2;
            if (!before(moving.key, entries[size_t(parent)].key)) break;
            entries[size_t(slot)] = entries[size_t(parent)];
            positions[size_t(entries[size_t(slot)].node)] = slot;
            slot = parent;
        }
        entries[size_t(slot)] = moving;
        positions[size_t(moving.node)] = slot;
    }

    // Inserts the node, or overwrites its key when present; then sifts it up.
    void pushOrUpdate(const Entry& entry) {
        const size_t node = size_t(entry.node);
        NETFLOW_CHECK(node < positions.size());
        const int32_t slot = positions[node];
        if (slot >= 0) {
            entries[size_t(slot)].key = entry.key;
            siftUp(slot);
            return;
        }
        entries[size_t(size)] = entry;
        positions[node] = size;
        siftUp(size);
        ++size;
    }

    // Removes the top entry; the heap must not be empty.
    void popTop() {
        NETFLOW_CHECK(size > 0);
        positions[size_t(entries[0].node)] = -1;
        --size;
        if (size <= 0) return;
        const Entry moving = entries[size_t(size)];
        int32_t slot = 0;
        for (int32_t child = 1; child < size; child = 2 * slot + 1) {
            // The right child when it exists and comes strictly first, without a branch: the
            // slot read may be the one past the heap (stale or spare), whose test then counts
            // for nothing.
            child += int32_t((child + 1 < size) & before(entries[size_t(child + 1)].key, entries[size_t(child)].key));
            if (!before(entries[size_t(child)].key, moving.key)) break;
            entries[size_t(slot)] = entries[size_t(child)];
            positions[size_t(entries[size_t(slot)].node)] = slot;
            slot = child;
        }
        entries[size_t(slot)] = moving;
        positions[size_t(moving.node)] = slot;
    }

    // Empties the heap, resetting only the positions of the nodes it holds.
    void clear() {
        for (int32_t i = 0; i < size; ++i) positions[size_t(entries[size_t(i)].node)] = -1;
        size = 0;
    }

private:
    static bool before(Key a, Key b) {
        if constexpr (LargestFirst) return a > b;
        else return a < b;
    }
};

// Open nodes of the searches, smallest key first. Tags: F32 = IndexedMinHeap<float>,
// F64N32 = IndexedMinHeap<double>, F64N16 = IndexedMinHeap<double, NodeN16>.
template <class Key, class Node = int32_t>
using IndexedMinHeap = IndexedHeap<Key, Node, false>;

// Active nodes of the cost-scaling refine phases, keyed by their truncated excess, largest
// key first. The bulk relabel reads entries[0 .. size-1] in slot order.
using ActiveNodeHeap = IndexedHeap<int32_t, int32_t, true>;

}  // namespace Tarvo
