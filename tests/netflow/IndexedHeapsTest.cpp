#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "netflow/NetFlow.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;

template <class Heap>
Ints popAll(Heap& heap) {
    Ints order;
    while (!heap.empty()) {
        order.push_back(int32_t(heap.top().node));
        heap.popTop();
    }
    return order;
}

template <class Heap>
void expectConsistent(const Heap& heap) {
    int32_t present = 0;
    for (int32_t v = 0; v < heap.capacity(); ++v)
        if (heap.positions[size_t(v)] >= 0) ++present;
    ASSERT_EQ(present, heap.size);
    for (int32_t i = 0; i < heap.size; ++i)
        ASSERT_EQ(heap.positions[size_t(heap.entries[size_t(i)].node)], i);
}

TEST(IndexedMinHeap, PopsSmallestFirstAndKeepsTheEarlierOfEqualKeys) {
    IndexedMinHeap<double> heap(10);
    heap.pushOrUpdate({5, 0});
    heap.pushOrUpdate({3, 1});
    heap.pushOrUpdate({4, 2});
    EXPECT_EQ(heap.top().node, 1);
    EXPECT_EQ(popAll(heap), Ints({1, 2, 0}));
    EXPECT_EQ(heap.positions, Ints(10, -1));

    IndexedMinHeap<float> ties(10);
    ties.pushOrUpdate({2.0f, 7});
    ties.pushOrUpdate({2.0f, 8});
    EXPECT_EQ(ties.top().node, 7);

    IndexedMinHeap<double, NodeN16> updates(3);
    updates.pushOrUpdate({5, 0});
    updates.pushOrUpdate({3, 1});
    updates.pushOrUpdate({1, 0});  // lowered: moves to the top
    EXPECT_EQ(updates.top().node, 0);
    updates.pushOrUpdate({9, 0});  // raised: never moves down
    EXPECT_EQ(updates.top().node, 0);
    EXPECT_EQ(updates.size, 2);
}

TEST(ActiveNodeHeap, LargestFirstWithTiesToTheEarlierAndTheLeftChild) {
    ActiveNodeHeap heap(8);
    heap.pushOrUpdate({5, 0});
    heap.pushOrUpdate({7, 1});
    heap.pushOrUpdate({7, 2});
    EXPECT_EQ(heap.top().node, 1);  // the second 7 does not pass the first

    // Slots after building: [9(3), 8(4), 8(5), 1(6)]; removing the top moves 1(6) to slot 0,
    // whose children then hold equal keys: the left one (node 4) rises.
    ActiveNodeHeap ties(8);
    for (const auto& [key, node] : std::vector<std::pair<int32_t, int32_t>>{{9, 3}, {8, 4}, {8, 5}, {1, 6}})
        ties.pushOrUpdate({key, node});
    ties.popTop();
    EXPECT_EQ(ties.entries[0].node, 4);
    EXPECT_EQ(ties.entries[1].node, 6);
    EXPECT_EQ(ties.entries[2].node, 5);
    expectConsistent(ties);

    // An equal key leaves the entry in place; a larger one lifts it without a new entry.
    ties.pushOrUpdate({8, 5});
    EXPECT_EQ(ties.top().node, 4);
    ties.pushOrUpdate({20, 5});
    EXPECT_EQ(ties.top().node, 5);
    EXPECT_EQ(ties.size, 3);

    // Clearing resets exactly the held positions; a popped node can come back.
    ties.clear();
    EXPECT_EQ(ties.positions, Ints(8, -1));
    ties.pushOrUpdate({2, 4});
    ties.popTop();
    EXPECT_EQ(ties.size, 0);
    EXPECT_EQ(ties.positions[4], -1);
    ties.pushOrUpdate({2, 4});
    EXPECT_EQ(ties.top().node, 4);
}

TEST(IndexedHeaps, CapacityZeroIsEmpty) {
    const IndexedMinHeap<float> floats(0);
    const ActiveNodeHeap active(0);
    EXPECT_TRUE(floats.empty() && floats.entries.empty() && floats.positions.empty());
    EXPECT_TRUE(active.empty() && active.entries.empty() && active.positions.empty());
}

// Random pushes, raises and pops against a plain model: pops come out in key order (ties
// in any order) and the position map stays exact.
TEST(IndexedHeaps, RandomOperationsMatchAPlainModel) {
    std::mt19937 random(11);
    ActiveNodeHeap heap(40);
    std::map<int32_t, int32_t> model;  // node -> key
    for (int step = 0; step < 4000; ++step) {
        const int32_t node = int32_t(random() % 40);
        if (random() % 3 != 0) {
            const auto it = model.find(node);
            const int32_t key = it == model.end() ? int32_t(random() % 100) : it->second + int32_t(random() % 5);
            heap.pushOrUpdate({key, node});
            model[node] = key;
        } else if (!heap.empty()) {
            const auto& top = heap.top();
            int32_t largest = 0;
            for (const auto& [v, key] : model) largest = std::max(largest, key);
            ASSERT_EQ(top.key, largest);
            ASSERT_EQ(model.at(top.node), top.key);
            model.erase(top.node);
            heap.popTop();
        }
        ASSERT_EQ(heap.size, int32_t(model.size()));
        expectConsistent(heap);
    }
}

}  // namespace
