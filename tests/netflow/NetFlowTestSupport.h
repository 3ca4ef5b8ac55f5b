#pragma once
// Small helpers of the network-flow tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "netflow/NetFlow.h"
#include "netflow/ReferenceFlow.h"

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

// The engine's problem for a test instance.
inline std::unique_ptr<MinCostFlowProblem> makeProblem(const FlowInstance& p) {
    return std::make_unique<MinCostFlowProblem>(p.tails, p.heads, p.lower, p.upper, p.cost, p.supplies);
}

// Flows of a solver (network order, relative to the shifted lower bounds) as flows of the
// instance in input order.
template <class Residual>
std::vector<double> inputFlows(const MinCostFlowProblem& problem, const std::vector<Residual>& flow) {
    std::vector<double> out(flow.size());
    for (size_t i = 0; i < flow.size(); ++i) {
        const size_t position = size_t(problem.network.arcPosition[i]);
        out[i] = double(flow[position]) + (problem.lowerBoundsShifted ? problem.lower[position] : 0.0);
    }
    return out;
}

}  // namespace Tarvo::netflow_test
