// Seeded random network LPs with real costs and lower bounds, solved on the min-cost-flow path
// with every "Method" (-1, 0, 1) and compared with the simplex flow: each run must end OPTIMAL
// with the simplex flow's objective, by the algorithm the method stands for, and the basis it
// reports must be one the simplex, started from it, accepts as optimal without a pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "SolutionCheck.h"
#include "SimplexTestSupport.h"
#include "api/ApiFixture.h"

namespace {

struct RandomArc {
    int tail, head;
    double lower, upper, cost;
};

// Shapes that steer the automatic choice to each algorithm: general networks with real
// capacities (cost scaling), one source and one sink with whole capacities (contraction
// scaling), and uncapacitated networks with few terminals (the shortest-path transportation
// solve).
enum class Shape { General, SingleSourceSink, Uncapacitated };

struct RandomNetwork {
    Shape shape = Shape::General;
    bool negativeCosts = false;
    std::vector<RandomArc> arcs;
    std::vector<double> rhs;  // net inflow of every node
};

// Costs at full precision, or on a two-decimal grid; never whole.
double drawCost(std::mt19937& rng, bool twoDecimals, double low, double high) {
    const double c = std::uniform_real_distribution<double>(low, high)(rng);
    return twoDecimals ? std::round(c * 100.0) / 100.0 : c;
}

// A feasible, bounded network: a ring of arcs keeps the nodes strongly connected. Two of three
// networks are general ones: real capacities, real lower bounds on a quarter of the arcs and,
// in half of them, negative costs; a flow is drawn inside the bounds and the right-hand sides
// are its net inflows. The single-source networks carry a whole lower bound round the ring
// (which leaves one source and one sink) and one arc that cannot take the whole supply, the
// uncapacitated ones a real lower bound on one arc beside their terminals.
RandomNetwork randomNetwork(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const auto real = [&rng](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); };
    RandomNetwork net;
    net.shape = seed % 6 < 4 ? Shape::General : seed % 6 == 4 ? Shape::SingleSourceSink : Shape::Uncapacitated;
    const bool twoDecimals = (seed / 6) % 2 == 1;
    net.negativeCosts = net.shape == Shape::General && seed % 2 == 0;
    const int n = net.shape == Shape::Uncapacitated ? pick(10, 40) : pick(4, 40);
    const int extra = pick(n, 4 * n);
    const double ringLower = double(pick(1, 3));
    std::vector<double> x;
    const auto addArc = [&](int t, int h, bool ring) {
        RandomArc a{t, h, 0.0, 0.0, 0.0};
        if (net.shape == Shape::Uncapacitated) {
            a.upper = 1e30;
            a.cost = drawCost(rng, twoDecimals, 0.0, 50.0);
        } else if (net.shape == Shape::SingleSourceSink) {
            a.lower = ring ? ringLower : 0.0;
            // The first arc off the ring takes less than the supply: not every arc carries it all.
            a.upper = double(ring ? pick(13, 40) : net.arcs.size() == size_t(n) ? 1 : pick(1, 40));
            a.cost = drawCost(rng, twoDecimals, 0.0, 100.0);
        } else {
            a.lower = pick(0, 3) == 0 ? std::round(real(0.0, 5.0) * 1000.0) / 1000.0 : 0.0;
            a.upper = a.lower + real(0.5, 30.0);
            a.cost = drawCost(rng, twoDecimals, net.negativeCosts ? -40.0 : 0.0, 100.0);
            x.push_back(real(a.lower, a.upper));
        }
        net.arcs.push_back(a);
    };
    for (int v = 0; v < n; ++v) addArc(v, (v + 1) % n, true);
    for (int k = 0; k < extra; ++k) {
        const int t = pick(0, n - 1);
        int h = pick(0, n - 2);
        if (h >= t) ++h;
        addArc(t, h, false);
    }
    net.rhs.assign(size_t(n), 0.0);
    if (net.shape == Shape::General) {
        for (size_t a = 0; a < net.arcs.size(); ++a) {
            net.rhs[size_t(net.arcs[a].head)] += x[a];
            net.rhs[size_t(net.arcs[a].tail)] -= x[a];
        }
        return net;
    }
    // Supply sent from sources to sinks; one source and one sink, or a few of each. The
    // single-source networks send no more than the ring alone can carry beside its bound.
    const int terminals = net.shape == Shape::SingleSourceSink ? 1 : pick(1, 2);
    for (int k = 0; k < terminals; ++k) {
        const int source = pick(0, n - 1);
        int sink = pick(0, n - 2);
        if (sink >= source) ++sink;
        const double amount = net.shape == Shape::SingleSourceSink ? double(pick(2, 10)) : real(1.0, 20.0);
        net.rhs[size_t(source)] -= amount;
        net.rhs[size_t(sink)] += amount;
    }
    if (net.shape == Shape::Uncapacitated) net.arcs[size_t(pick(0, int(net.arcs.size()) - 1))].lower = real(0.1, 5.0);
    return net;
}

// Columns with -1 in the tail's row and +1 in the head's, equality rows (infinite upper
// bounds as 1e20).
void addNetwork(Tvx_Mdl* model, const RandomNetwork& net) {
    const int n = int(net.rhs.size()), m = int(net.arcs.size());
    std::vector<int> starts, rows;
    std::vector<double> values, lower, upper, cost;
    for (const RandomArc& a : net.arcs) {
        starts.push_back(int(rows.size()));
        const bool tailFirst = a.tail < a.head;
        rows.push_back(tailFirst ? a.tail : a.head);
        rows.push_back(tailFirst ? a.head : a.tail);
        values.push_back(tailFirst ? -1.0 : 1.0);
        values.push_back(tailFirst ? 1.0 : -1.0);
        lower.push_back(a.lower);
        upper.push_back(std::min(a.upper, 1e20));
        cost.push_back(a.cost);
    }
    starts.push_back(int(rows.size()));
    ASSERT_EQ(Tvx_addRows(model, n, net.rhs.data(), net.rhs.data(), std::vector<int>(size_t(n) + 1, 0).data(),
                          nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(Tvx_addCols(model, m, lower.data(), upper.data(), cost.data(), starts.data(), rows.data(),
                          values.data(), nullptr, nullptr),
              0);
}

struct Solved {
    bool networkProven = true;  // no hand-over to the simplex method
    std::string algorithm;      // the network algorithm the log names, without its variant
    int status = 0;
    double objective = 0.0;
    int iterations = -1;
    std::vector<int> columnBasis, rowBasis;
};

class NetworkFlowRandom : public apitest::ApiTest {
protected:
    // Solves the network in a fresh model; with a basis given, the simplex starts from it.
    Solved solve(const RandomNetwork& net, int enableNetwork, int method, const Solved* start = nullptr) {
        Solved out;
        Tvx_Mdl* lp = nullptr;
        EXPECT_EQ(Tvx_createMdl(&lp), 0);
        Tvx_setLogToConsole(lp, 0);
        std::string lines;
        Tvx_setLogCallback(lp, apitest::collectLine, &lines);
        addNetwork(lp, net);
        const int n = int(net.arcs.size()), m = int(net.rhs.size());
        EXPECT_EQ(Tvx_setIntParam(lp, "EnableNetworkFlow", enableNetwork), 0);
        EXPECT_EQ(Tvx_setIntParam(lp, "Method", method), 0);
        if (start) {
            EXPECT_EQ(Tvx_setIntAttrArray(lp, "ColBasis", 0, n, start->columnBasis.data()), 0);
            EXPECT_EQ(Tvx_setIntAttrArray(lp, "RowBasis", 0, m, start->rowBasis.data()), 0);
        }
        EXPECT_EQ(Tvx_solveProb(lp), 0);
        out.status = Tvx_getStatus(lp);
        out.networkProven = lines.find("did not prove its flow optimal") == std::string::npos;
        const std::string tag = "Network flow algorithm: ";
        if (const size_t at = lines.find(tag); at != std::string::npos) {
            const size_t from = at + tag.size();
            out.algorithm = lines.substr(from, lines.find_first_of(".\n", from) - from);
            for (const char* family : {"cost scaling", "contraction scaling"})
                if (out.algorithm.rfind(family, 0) == 0) out.algorithm = family;
        }
        Tvx_getRealAttr(lp, "PrimalObjVal", &out.objective);
        Tvx_getIntAttr(lp, "SPX/NumIters", &out.iterations);
        out.columnBasis.resize(size_t(n));
        out.rowBasis.resize(size_t(m));
        if (out.status == 1) {
            EXPECT_EQ(Tvx_getIntAttrArray(lp, "ColBasis", 0, n, out.columnBasis.data()), 0);
            EXPECT_EQ(Tvx_getIntAttrArray(lp, "RowBasis", 0, m, out.rowBasis.data()), 0);
        }
        Tvx_freeMdl(&lp);
        return out;
    }
};

// The algorithm "Method" 0 and 1 stand for, by the costs.
std::string methodAlgorithm(const RandomNetwork& net, int method) {
    return method == 0 && !net.negativeCosts ? "contraction scaling" : "cost scaling";
}

TEST_F(NetworkFlowRandom, EveryMethodEndsOptimalWithTheSimplexObjectiveAndAnOptimalBasis) {
    // 200 general networks (real capacities), 50 of each other shape.
    constexpr uint32_t kNetworks = 300;
    std::map<std::string, int> automatic;  // what "Method" -1 ran on the uncapacitated networks
    int general = 0, runs = 0;
    for (uint32_t seed = 1; seed <= kNetworks; ++seed) {
        const RandomNetwork net = randomNetwork(seed);
        general += net.shape == Shape::General ? 1 : 0;
        const Solved simplex = solve(net, 0, -1);
        ASSERT_EQ(simplex.status, 1) << "seed " << seed;
        for (int method : {-1, 0, 1}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " method " + std::to_string(method));
            const Solved network = solve(net, 1, method);
            ++runs;
            ASSERT_EQ(network.status, 1);
            // The network path proves these optimal itself: the hand-over would hide a fault.
            EXPECT_TRUE(network.networkProven);
            if (method >= 0) EXPECT_EQ(network.algorithm, methodAlgorithm(net, method));
            else if (net.shape == Shape::General) EXPECT_EQ(network.algorithm, "cost scaling");
            else if (net.shape == Shape::SingleSourceSink) EXPECT_EQ(network.algorithm, "contraction scaling");
            else ++automatic[network.algorithm];
            EXPECT_NEAR(network.objective, simplex.objective, 1e-9 * std::max(1.0, std::fabs(simplex.objective)));
            // The simplex started from the reported basis takes no pivot.
            const Solved warm = solve(net, 0, -1, &network);
            EXPECT_EQ(warm.status, 1);
            EXPECT_EQ(warm.iterations, 0);
            EXPECT_NEAR(warm.objective, simplex.objective, 1e-9 * std::max(1.0, std::fabs(simplex.objective)));
        }
    }
    EXPECT_EQ(runs, 3 * int(kNetworks));
    EXPECT_EQ(general, 200);
    // The transportation solve may hand a flow it cannot repair to cost scaling, but not as a rule.
    EXPECT_GT(automatic["shortest-path transportation"], 40) << automatic["cost scaling"] << " fell back";
}

}  // namespace
