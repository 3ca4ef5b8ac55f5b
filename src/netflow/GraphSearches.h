#pragma once
// The two graph searches of the min-cost-flow problem on its own (N32) network, with arc
// lengths per network position.
#include <cstdint>
#include <vector>

#include "netflow/FlowNetwork.h"

namespace Tarvo {

// A cycle of negative length among all arcs, as arc codes in the order flow travels round
// it, or empty. Every node starts as a source with label 0; a label is lowered only when it
// falls by more than `tolerance`, so cycles shorter than about -tolerance are found.
std::vector<int32_t> findNegativeCycle(const FlowNetworkN32& network, const double* lengths,
                                       double tolerance);

// Dijkstra's search from `source` over out-arcs with non-negative single-precision lengths.
// Resizes pred and dist to n and fills them with the fill values; when source is a node,
// dist[v] becomes the distance and pred[v] the network position of the tree arc entering v
// for every node reached (ties keep the first arc found). Reads the network only and keeps
// no state, so several threads may run it at once on one network with their own outputs.
void shortestPathTree_F32(const FlowNetworkN32& network, const float* lengths, int32_t source,
                          std::vector<int32_t>& pred, std::vector<float>& dist, int32_t predFill,
                          float distFill);

}  // namespace Tarvo
