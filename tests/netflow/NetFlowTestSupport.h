#pragma once
// Small helpers of the network-flow tests.
#include <cstdint>
#include <vector>

#include "netflow/NetFlow.h"

namespace Tarvo::netflow_test {

using Ints = std::vector<int32_t>;

// A network of the given width built from input tails and heads.
template <class Node>
FlowNetwork<Node> buildFrom(const Ints& tails, const Ints& heads) {
    const std::vector<Node> t(tails.begin(), tails.end()), h(heads.begin(), heads.end());
    FlowNetwork<Node> network;
    network.build(t, h);
    return network;
}

}  // namespace Tarvo::netflow_test
