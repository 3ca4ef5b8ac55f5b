#pragma once
// The small records the min-cost-flow solvers use to work on part of a network and on sets
// of nodes: a view of listed arc positions with gathers and scatters between full per-arc
// arrays and arrays over the listed arcs, the sub-network of the listed arcs with copies of
// their four per-arc values (cost, reduced cost, residual, flow), and the node mark list.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "netflow/FlowNetwork.h"
#include "netflow/NetFlowCheck.h"

namespace Tarvo {

// Listed arc i stands for the arc at position positions[i] of the parent network. The list
// belongs to the caller and must outlive the map.
struct ArcIndexMap {
    const int32_t* positions = nullptr;
    int32_t count = 0;

    // A new array of the full array's entries at the listed positions.
    template <class T>
    std::vector<T> gather(const T* full) const {
        std::vector<T> out(size_t(std::max(count, 0)));
        gatherInto(out.data(), full);
        return out;
    }
    // out[i] = full[positions[i]], i ascending.
    template <class T>
    void gatherInto(T* out, const T* full) const {
        for (int32_t i = 0; i < count; ++i) out[i] = full[positions[i]];
    }
    // full[positions[i]] = sub[i], i ascending.
    template <class T>
    void scatterInto(T* full, const T* sub) const {
        for (int32_t i = 0; i < count; ++i) full[positions[i]] = sub[i];
    }
    // Writes the results of a sub-solve back into the full arrays.
    template <class Price, class Residual>
    void scatterResults(Price* fullReducedCost, Residual* fullResidual, Residual* fullFlow,
                        const Price* reducedCost, const Residual* residual, const Residual* flow) const {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t a = positions[i];
            fullReducedCost[a] = reducedCost[i];
            fullResidual[a] = residual[i];
            fullFlow[a] = flow[i];
        }
    }
};

// The part of a network on an ascending list of its arcs, with its own network (the
// parent's node numbers; node count one more than the highest node a listed arc touches,
// 0 for an empty list) and copies of the listed arcs' values. The parent, the list and the
// full arrays belong to the caller and must outlive the sub-network. Tags: the node width,
// the price type (cost and reduced cost) and the residual type (residual and flow), e.g.
// N16S = SubNetwork<NodeN16, float, uint16_t>, N32R = SubNetwork<NodeN32, double, double>.
template <class Node, class Price, class Residual>
struct SubNetwork : ArcIndexMap {
    const FlowNetwork<Node>* parent = nullptr;
    const Price* fullCost = nullptr;
    Price* fullReducedCost = nullptr;
    Residual* fullResidual = nullptr;
    Residual* fullFlow = nullptr;
    FlowNetwork<Node> network;
    std::vector<Price> cost;
    std::vector<Price> reducedCost;
    std::vector<Residual> residual;
    std::vector<Residual> flow;

    SubNetwork() = default;

    // The cost-scaling form: all four values copied.
    SubNetwork(const int32_t* list, int32_t listCount, const FlowNetwork<Node>& full,
               const Price* costs, Price* reducedCosts, Residual* residuals, Residual* flows) {
        assignArcs(list, listCount, full, costs, reducedCosts, residuals, flows);
    }

    // Makes this the cost-scaling form on another list, reusing its storage.
    void assignArcs(const int32_t* list, int32_t listCount, const FlowNetwork<Node>& full,
                    const Price* costs, Price* reducedCosts, Residual* residuals, Residual* flows) {
        positions = list;
        count = listCount;
        parent = &full;
        fullCost = costs;
        fullReducedCost = reducedCosts;
        fullResidual = residuals;
        fullFlow = flows;
        full.extractSubnetworkInto(list, listCount, network);
        const size_t k = size_t(std::max(listCount, 0));
        cost.resize(k);
        reducedCost.resize(k);
        residual.resize(k);
        flow.resize(k);
        for (int32_t i = 0; i < listCount; ++i) {
            const int32_t a = list[i];
            cost[size_t(i)] = costs[a];
            reducedCost[size_t(i)] = reducedCosts[a];
            residual[size_t(i)] = residuals[a];
            flow[size_t(i)] = flows[a];
        }
    }

    // The contraction-scaling form: its cost array serves as full cost and full reduced
    // cost; the reduced costs of the sub-network start at 0.
    SubNetwork(const int32_t* list, int32_t listCount, const FlowNetwork<Node>& full,
               Price* costs, Residual* residuals, Residual* flows)
        : ArcIndexMap{list, listCount},
          parent(&full),
          fullCost(costs),
          fullReducedCost(costs),
          fullResidual(residuals),
          fullFlow(flows),
          network(full.extractSubnetwork(list, listCount)),
          cost(gather(static_cast<const Price*>(costs))),
          reducedCost(size_t(std::max(listCount, 0)), Price(0)),
          residual(gather(static_cast<const Residual*>(residuals))),
          flow(gather(static_cast<const Residual*>(flows))) {}

    // Writes reduced cost, residual and flow of every listed arc back into the full arrays.
    void writeBack() const {
        scatterResults(fullReducedCost, fullResidual, fullFlow, reducedCost.data(),
                       residual.data(), flow.data());
    }
};

// A set of nodes: a mark byte per node for membership and the members in insertion order
// for iteration. Tags: the width of the member list (NodeN16 or NodeN32).
template <class Node>
struct NodeMarkList {
    int32_t size = 0;            // nodes the set can hold
    std::vector<uint8_t> marks;  // 1 for a member
    std::vector<Node> members;   // entries 0 .. count-1 are the members
    int32_t count = 0;

    explicit NodeMarkList(int32_t n = 0)
        : size(n), marks(size_t(std::max(n, 0)), 0), members(size_t(std::max(n, 0)), Node(0)) {}

    // Room for n nodes: kept marks stay, new ones are 0; the list becomes empty.
    void resize(int32_t n) {
        size = n;
        marks.resize(size_t(std::max(n, 0)), 0);
        members.resize(size_t(std::max(n, 0)), Node(0));
        count = 0;
    }

    bool contains(int32_t v) const { return marks[size_t(v)] != 0; }

    // Adds v unless it is a member.
    void add(int32_t v) {
        NETFLOW_CHECK(v >= 0 && v < size);
        if (marks[size_t(v)] != 0) return;
        marks[size_t(v)] = 1;
        members[size_t(count++)] = Node(v);
    }

    // Marks and appends the k nodes without testing for members already present.
    void addAll(const int32_t* nodes, int32_t k) {
        NETFLOW_CHECK(k >= 0 && int64_t(count) + k <= size &&
                      std::all_of(nodes, nodes + k, [this](int32_t v) { return v >= 0 && v < size; }));
        for (int32_t j = 0; j < k; ++j) marks[size_t(nodes[j])] = 1;
        for (int32_t j = 0; j < k; ++j) members[size_t(count + j)] = Node(nodes[j]);
        count += k;
    }

    // Empties the set: the marks of the listed members, or all marks at once from 64 on.
    void clear() {
        if (count >= 64) std::fill(marks.begin(), marks.end(), uint8_t(0));
        else
            for (int32_t j = 0; j < count; ++j) marks[size_t(members[size_t(j)])] = 0;
        count = 0;
    }

    // Takes v out of the set, keeping the order of the others; nothing when v is absent.
    void remove(int32_t v) {
        NETFLOW_CHECK(v >= 0 && v < size);
        if (marks[size_t(v)] == 0) return;
        marks[size_t(v)] = 0;
        const auto last = members.begin() + (count - 1);
        const auto at = std::find(members.begin(), last, Node(v));
        std::copy(at + 1, members.begin() + count, at);
        --count;
    }

    // Takes the k nodes out of the set. A small set (below a tenth of the nodes) is
    // compacted in its order; otherwise the list is rebuilt from the marks in node order.
    void removeAll(const Node* nodes, int32_t k) {
        for (int32_t j = 0; j < k; ++j) {
            NETFLOW_CHECK(int64_t(nodes[j]) >= 0 && int64_t(nodes[j]) < size);
            marks[size_t(nodes[j])] = 0;
        }
        if (count < size / 10) {
            const auto kept = std::remove_if(members.begin(), members.begin() + count,
                                             [this](Node v) { return marks[size_t(v)] == 0; });
            count = int32_t(kept - members.begin());
            return;
        }
        count = 0;
        for (int32_t v = 0; v < size; ++v)
            if (marks[size_t(v)] != 0) members[size_t(count++)] = Node(v);
    }

    // A copy of the members in list order.
    std::vector<Node> copyList() const { return {members.begin(), members.begin() + count}; }
};

// A flag per node with the count of flags set.
struct NodeFlags {
    int32_t size = 0;
    std::vector<uint8_t> flags;
    int32_t count = 0;

    // Room for n nodes: kept flags stay, new ones are 0; the count becomes 0.
    void resize(int32_t n) {
        size = n;
        flags.resize(size_t(std::max(n, 0)), 0);
        count = 0;
    }
    bool test(int32_t v) const { return flags[size_t(v)] != 0; }
    // Sets the flag of v; true when it was clear.
    bool set(int32_t v) {
        if (flags[size_t(v)] != 0) return false;
        flags[size_t(v)] = 1;
        ++count;
        return true;
    }
    void unset(int32_t v) {
        if (flags[size_t(v)] == 0) return;
        flags[size_t(v)] = 0;
        --count;
    }
    // Clears every flag (a pass over all of them only when some is set).
    void clearAll() {
        if (count > 0) std::fill(flags.begin(), flags.end(), uint8_t(0));
        count = 0;
    }
};

}  // namespace Tarvo
