#include <gtest/gtest.h>

#include <vector>

#include "netflow/NetFlow.h"

using namespace Tarvo;

namespace {

#ifdef TARVEX_CHECKS
// The checking build tests the index contracts the routines otherwise trust.
TEST(CheckingBuild, BrokenIndexContractsRaiseTheInternalError) {
    FlowNetworkN32 net;
    const std::vector<int32_t> tails = {0, 1, 2}, heads = {1, 2, 0};
    net.build(tails, heads);
    const int32_t descending[] = {2, 0}, outside[] = {0, 3}, repeated[] = {1, 1};
    EXPECT_THROW(net.extractSubnetwork(descending, 2), ErrorException);
    EXPECT_THROW(net.extractSubnetwork(outside, 2), ErrorException);
    EXPECT_THROW(net.extractSubnetwork(repeated, 2), ErrorException);
    const double values[] = {1, 2, 3};
    EXPECT_THROW(net.netInflow(3, values), ErrorException);

    const std::vector<int32_t> negative = {-1}, one = {0};
    EXPECT_THROW(net.build(negative, one), ErrorException);

    NodeMarkList<NodeN16> list(2);
    const int32_t three[] = {0, 1, 0}, beyond[] = {2};
    EXPECT_THROW(list.addAll(three, 3), ErrorException);
    EXPECT_THROW(list.addAll(beyond, 1), ErrorException);

    IndexedMinHeap<double> heap(2);
    EXPECT_THROW(heap.pushOrUpdate({1.0, 2}), ErrorException);
    EXPECT_THROW(heap.popTop(), ErrorException);
}
#endif

}  // namespace
