// The per-node residual view of the refine phases: packing and unpacking, and price shifts
// that leave the reduced costs bit for bit as the separate arrays' own shifts do.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "netflow/ArcViews.h"
#include "netflow/NetFlowKernels.h"
#include "netflow/NetFlowTestSupport.h"

using namespace Tarvo;
using namespace Tarvo::netflow_test;

namespace {

using View = ResidualView<NodeN16, uint16_t, float>;

// Arcs with a self-loop (node 2), parallel arcs (0 -> 1 twice), a node without out-arcs
// (4) and one without arcs at all (5, below the highest node).
struct Fixture {
    FlowNetwork<NodeN16> network = buildFrom<NodeN16>({0, 1, 0, 2, 2, 3, 1, 0, 3}, {1, 2, 1, 2, 0, 4, 3, 6, 2});
    std::vector<float> rc;
    std::vector<uint16_t> fwd, bwd;
    std::vector<View::Entry> entries;
    std::vector<EntryRange> ranges;

    explicit Fixture(uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-3.0f, 3.0f);
        std::uniform_int_distribution<int> residual(0, 2);
        for (int32_t a = 0; a < network.arcCount; ++a) {
            rc.push_back(value(random) / 7.0f);  // values whose sums round
            fwd.push_back(uint16_t(residual(random)));
            bwd.push_back(uint16_t(residual(random)));
        }
    }
    SeparateArcs<NodeN16, uint16_t, float> arrays() {
        return {rc.data(), fwd.data(), bwd.data(), network.heads.data(), network.tails.data()};
    }
    View pack() {
        return View::pack(network, entries, ranges, arrays(), [](int32_t, float, uint16_t&, uint16_t&) {});
    }
};

std::vector<uint32_t> bitsOf(const std::vector<float>& values) {
    std::vector<uint32_t> bits;
    for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
    return bits;
}

TEST(ResidualView, PacksBothEndsOfEveryArcAndUnpacksThemUnchanged) {
    Fixture f(1);
    const View view = f.pack();
    ASSERT_EQ(view.entryCount, 2 * f.network.arcCount);
    for (int32_t v = 0; v < f.network.nodeCount; ++v) {
        const EntryRange r = view.ranges[v];
        ASSERT_EQ(r.inFirst - r.first, f.network.outDegree[size_t(v)]);
        ASSERT_EQ(r.end - r.inFirst, f.network.inOffsets[size_t(v) + 1] - f.network.inOffsets[size_t(v)]);
        for (int32_t j = 0; j < r.end - r.first; ++j) {
            const View::Entry& e = view.entries[r.first + j];
            const bool out = j < r.inFirst - r.first;
            const int32_t a = out ? f.network.outOffsets[size_t(v)] + j
                                  : f.network.inArcs[size_t(f.network.inOffsets[size_t(v)] + j - (r.inFirst - r.first))];
            EXPECT_EQ(e.along, out ? f.fwd[size_t(a)] : f.bwd[size_t(a)]);
            EXPECT_EQ(int32_t(e.other), int32_t(out ? f.network.heads[size_t(a)] : f.network.tails[size_t(a)]));
            EXPECT_EQ(e.seen, out ? f.rc[size_t(a)] : -f.rc[size_t(a)]);
            EXPECT_EQ(view.entries[e.mirror].mirror, r.first + j);
        }
    }
    const std::vector<float> rc = f.rc;
    const std::vector<uint16_t> fwd = f.fwd, bwd = f.bwd;
    view.unpack(f.network, f.arrays());
    EXPECT_EQ(f.rc, rc);
    EXPECT_EQ(f.fwd, fwd);
    EXPECT_EQ(f.bwd, bwd);
}

// Relabels of random nodes (self-loop included) by awkward steps and a price change over
// every arc, against the same on the separate arrays.
TEST(ResidualView, ShiftsRoundAsTheSeparateArrays) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Fixture f(seed);
        std::vector<float> expected = f.rc;
        std::vector<float> priceA(7, 0.0f), priceB(7, 0.0f);
        const View view = f.pack();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int32_t> node(0, f.network.nodeCount - 1);
        std::uniform_real_distribution<float> step(-1.0f, 1.0f);
        for (int k = 0; k < 30; ++k) {
            const int32_t v = node(random);
            const float d = step(random) / 3.0f;
            const int32_t inFirst = f.network.inOffsets[size_t(v)];
            const int32_t want = shiftIncidentReducedCosts(
                f.network.outOffsets[size_t(v)], f.network.outOffsets[size_t(v) + 1], f.network.inArcs.data() + inFirst,
                f.network.inOffsets[size_t(v) + 1] - inFirst, expected.data(), d, true);
            ASSERT_EQ(view.shiftNode(v, d, true), want) << "seed " << seed << " step " << k;
        }
        std::vector<float> change(7);
        for (float& c : change) c = step(random) / 3.0f;
        f.network.applyPriceChangeBy(change, priceA.data(), [&expected](int32_t a) -> float& { return expected[size_t(a)]; });
        view.applyPriceChange(change, priceB.data());
        EXPECT_EQ(priceA, priceB);
        for (int32_t i = 0; i < view.entryCount; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(view.entries[i].seen),
                      std::bit_cast<uint32_t>(-view.entries[view.entries[i].mirror].seen));
        view.unpack(f.network, f.arrays());
        EXPECT_EQ(bitsOf(f.rc), bitsOf(expected)) << "seed " << seed;
    }
}

}  // namespace
