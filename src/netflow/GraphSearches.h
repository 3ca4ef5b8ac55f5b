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

// The nodes on the demand side of a cut that shows a network infeasible, or empty when the
// demands can be met. Arc a runs from tails[a] to heads[a] and carries between 0 and
// room[a] (infinite allowed); need[v] is the inflow less the outflow that node v must get
// (the need of the whole network sums to about 0). A maximum flow (Dinic's phases of
// shortest augmenting paths) from the nodes of negative need to those of positive need is
// computed; when it falls short of the demand by more than `shortfall`, the result marks
// with 1 every node the flow's residual network does not reach from the supplies, and the
// cut then shows that those nodes together need more than the arcs into them can bring.
std::vector<uint8_t> infeasibleCutDemandSide(const std::vector<int32_t>& tails, const std::vector<int32_t>& heads,
                                             const std::vector<double>& room, const std::vector<double>& need,
                                             double shortfall);

}  // namespace Tarvo
