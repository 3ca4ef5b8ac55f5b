#pragma once
// A small reader of DIMACS min-cost-flow files ("p min" problems, the format of the NETGEN
// instances in the benchmark data), shared by the network-flow benchmarks:
//   c <comment>
//   p min <nodes> <arcs>
//   n <node> <supply>                     (nodes numbered from 1; positive at sources)
//   a <tail> <head> <lower> <capacity> <cost>
// Every count and index is checked before it sizes or indexes anything; a malformed file
// raises std::runtime_error naming the file and line.
#include <charconv>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct DimacsMinCostFlow {
    int32_t nodeCount = 0;
    std::vector<int32_t> tails, heads;  // arcs in file order, nodes numbered from 0
    std::vector<double> lower, capacity, cost;
    std::vector<double> supply;         // per node, as in the file: positive at sources
};

namespace dimacs_detail {

// Whitespace-separated fields of one line.
inline std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class T>
bool parse(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

}  // namespace dimacs_detail

inline DimacsMinCostFlow readDimacsMinCostFlow(const std::string& path) {
    // Far above the benchmark sets, and small enough that every per-arc vector fits.
    constexpr int64_t kMaxCount = int64_t(1) << 30;
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot open");
    DimacsMinCostFlow problem;
    int64_t declaredArcs = -1;
    std::string line;
    for (int64_t number = 1; std::getline(in, line); ++number) {
        const auto fail = [&](const char* what) {
            return std::runtime_error(path + ":" + std::to_string(number) + ": " + what);
        };
        const std::vector<std::string_view> f = dimacs_detail::fields(line);
        if (f.empty() || f[0] == "c") continue;
        if (f[0] == "p") {
            int64_t nodes = 0, arcs = 0;
            if (declaredArcs >= 0) throw fail("second problem line");
            if (f.size() != 4 || f[1] != "min" || !dimacs_detail::parse(f[2], nodes) ||
                !dimacs_detail::parse(f[3], arcs) || nodes < 0 || arcs < 0 || nodes >= kMaxCount ||
                arcs >= kMaxCount)
                throw fail("expected 'p min <nodes> <arcs>'");
            problem.nodeCount = int32_t(nodes);
            problem.supply.assign(size_t(nodes), 0.0);
            declaredArcs = arcs;
            continue;
        }
        if (declaredArcs < 0) throw fail("data before the problem line");
        const auto node = [&](std::string_view text) {
            int64_t v = 0;
            if (!dimacs_detail::parse(text, v) || v < 1 || v > problem.nodeCount) throw fail("node out of range");
            return int32_t(v - 1);
        };
        if (f[0] == "n") {
            double value = 0.0;
            if (f.size() != 3 || !dimacs_detail::parse(f[2], value)) throw fail("expected 'n <node> <supply>'");
            problem.supply[size_t(node(f[1]))] = value;
        } else if (f[0] == "a") {
            double low = 0.0, cap = 0.0, c = 0.0;
            if (f.size() != 6 || !dimacs_detail::parse(f[3], low) || !dimacs_detail::parse(f[4], cap) ||
                !dimacs_detail::parse(f[5], c))
                throw fail("expected 'a <tail> <head> <lower> <capacity> <cost>'");
            if (int64_t(problem.tails.size()) >= declaredArcs) throw fail("more arcs than declared");
            problem.tails.push_back(node(f[1]));
            problem.heads.push_back(node(f[2]));
            problem.lower.push_back(low);
            problem.capacity.push_back(cap);
            problem.cost.push_back(c);
        } else {
            throw fail("unknown line");
        }
    }
    if (declaredArcs < 0) throw std::runtime_error(path + ": no problem line");
    if (int64_t(problem.tails.size()) != declaredArcs)
        throw std::runtime_error(path + ": fewer arcs than declared");
    return problem;
}
