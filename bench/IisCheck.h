#pragma once
// An independent check of an IIS written as an ".ilp" file, through the C interface only:
// the file is read into a fresh model and solved (it must be infeasible), and for each member
// (a row side or column bound the file keeps finite) a fresh copy without that one member is
// solved (it must be feasible). Sets of more than `dropLimit` members have only a fixed-seed
// sample of `sampleSize` members dropped (none when it is 0).
// The caller provides the installation (TARVEX_HOME) that models need.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tarvex.h"

struct IisFileCheck {
    int readCode = 0;
    int status = 0;            // status of the whole file's solve (2 INFEASIBLE)
    int rows = 0, columns = 0;  // rows and columns with a member
    int members = 0;           // finite row sides and column bounds in the file
    int tested = 0;            // members dropped one at a time
    std::vector<std::string> failures;  // dropped members after which it stayed infeasible

    bool infeasible() const { return readCode == 0 && status == 2; }
    // Every member dropped (or the sample of a large set) left a feasible problem.
    bool irreducible() const { return readCode == 0 && tested > 0 && failures.empty(); }
    bool fullyTested() const { return tested == members; }
};

namespace iischeck {

constexpr double kInfinity = 1e20;

// One member: a row side or a column bound.
struct Member {
    bool row;
    int index;
    bool lower;
};

// The solve's status; an INF_OR_UBD answer is settled by a solve without presolve.
inline int solveStatus(Tvx_Mdl* model) {
    if (Tvx_solveProb(model) != 0) return -100;
    int status = Tvx_getStatus(model);
    if (status == 4 && Tvx_setIntParam(model, "Presolve", 0) == 0 && Tvx_solveProb(model) == 0)
        status = Tvx_getStatus(model);
    return status;
}

// A fresh model of the file, quiet; null when it cannot be read.
inline Tvx_Mdl* readQuietly(const std::string& path, int& code) {
    Tvx_Mdl* model = nullptr;
    if ((code = Tvx_createMdl(&model)) != 0) return nullptr;
    Tvx_setLogToConsole(model, 0);
    if ((code = Tvx_readProb(model, path.c_str())) != 0) Tvx_freeMdl(&model);
    return model;
}

inline std::vector<Member> listMembers(Tvx_Mdl* model, int& rows, int& columns) {
    const int n = Tvx_getNumCols(model), m = Tvx_getNumRows(model);
    std::vector<int> cols(size_t(std::max(n, 0))), rowIndex(size_t(std::max(m, 0)));
    for (int j = 0; j < n; ++j) cols[size_t(j)] = j;
    for (int i = 0; i < m; ++i) rowIndex[size_t(i)] = i;
    std::vector<double> lb(cols.size()), ub(cols.size()), lhs(rowIndex.size()), rhs(rowIndex.size());
    Tvx_getLbs(model, n, cols.data(), lb.data());
    Tvx_getUbs(model, n, cols.data(), ub.data());
    Tvx_getLhss(model, m, rowIndex.data(), lhs.data());
    Tvx_getRhss(model, m, rowIndex.data(), rhs.data());
    std::vector<Member> members;
    rows = columns = 0;
    for (int i = 0; i < m; ++i) {
        const bool low = lhs[size_t(i)] > -kInfinity, up = rhs[size_t(i)] < kInfinity;
        if (low) members.push_back({true, i, true});
        if (up) members.push_back({true, i, false});
        rows += low || up;
    }
    for (int j = 0; j < n; ++j) {
        const bool low = lb[size_t(j)] > -kInfinity, up = ub[size_t(j)] < kInfinity;
        if (low) members.push_back({false, j, true});
        if (up) members.push_back({false, j, false});
        columns += low || up;
    }
    return members;
}

inline void dropMember(Tvx_Mdl* model, const Member& member) {
    const double value = member.lower ? -kInfinity : kInfinity;
    if (member.row) {
        if (member.lower) Tvx_setLhss(model, 1, &member.index, &value);
        else Tvx_setRhss(model, 1, &member.index, &value);
    } else {
        if (member.lower) Tvx_setLbs(model, 1, &member.index, &value);
        else Tvx_setUbs(model, 1, &member.index, &value);
    }
}

inline std::string describe(const Member& member) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d %s", member.row ? "row" : "column", member.index,
                  member.lower ? "lower" : "upper");
    return text;
}

}  // namespace iischeck

inline IisFileCheck checkIisFile(const std::string& path, size_t dropLimit = 60, size_t sampleSize = 30,
                                 unsigned seed = 20261217u) {
    IisFileCheck check;
    Tvx_Mdl* model = iischeck::readQuietly(path, check.readCode);
    if (!model) return check;
    std::vector<iischeck::Member> members = iischeck::listMembers(model, check.rows, check.columns);
    check.members = int(members.size());
    check.status = iischeck::solveStatus(model);
    Tvx_freeMdl(&model);

    if (members.size() > dropLimit) {
        std::mt19937 generator(seed);
        std::shuffle(members.begin(), members.end(), generator);
        members.resize(std::min(sampleSize, members.size()));
    }
    for (const iischeck::Member& member : members) {
        int code = 0;
        Tvx_Mdl* copy = iischeck::readQuietly(path, code);
        if (!copy) {
            check.failures.push_back(iischeck::describe(member) + " (read " + std::to_string(code) + ")");
            continue;
        }
        iischeck::dropMember(copy, member);
        const int status = iischeck::solveStatus(copy);
        ++check.tested;
        if (status != 1) check.failures.push_back(iischeck::describe(member) + " (status " + std::to_string(status) + ")");
        Tvx_freeMdl(&copy);
    }
    return check;
}
