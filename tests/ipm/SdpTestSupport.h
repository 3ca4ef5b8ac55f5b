#pragma once
// Fixtures of the semidefinite tests: small SDPs written as conic problem data the way the
// SDPA reader lays them out (diagonal blocks first, then every entry of every dense block as
// a column, by columns), a run of the driver that loads one into a chosen SDP class without
// the structure switch, and a capture of the messenger's output.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "core/RunControl.h"
#include "ipm/Ipm.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/solver/TvxSdpBase.h"
#include "ipm/solver/TvxSdpIps.h"
#include "model/ProblemData.h"

namespace sdptest {

// A block-diagonal SDP in standard form. Blocks are listed in order; a diagonal block's
// variables are non-negative (or in [0, upper] when `upper` is given for them).
struct SdpProblem {
    struct Block {
        bool dense;
        int32_t order;
    };
    struct Entry {
        int32_t block;  // 0-based in `blocks`
        int32_t row, col;  // 1-based, row <= col
        double value;
    };
    std::vector<Block> blocks;
    std::vector<Entry> cost;                      // entries of C (one triangle)
    std::vector<std::vector<Entry>> constraints;  // entries of A_i
    std::vector<double> rhs;
    std::vector<std::pair<int32_t, double>> upper;  // (linear column, upper bound)
    std::vector<std::pair<int32_t, Tarvo::ColumnCone>> cones;  // (linear column, cone record)
    std::vector<int32_t> freeColumns;                          // linear columns without bounds
    bool maximise = false;

    int32_t columnOf(int32_t block, int32_t row, int32_t col) const {
        int64_t offset = 0;
        // Diagonal blocks first, then dense ones, each group in list order.
        for (int pass = 0; pass < 2; ++pass)
            for (int32_t k = 0; k < int32_t(blocks.size()); ++k) {
                if (blocks[size_t(k)].dense != (pass == 1)) continue;
                const int32_t n = blocks[size_t(k)].order;
                if (k == block) return int32_t(offset + (blocks[size_t(k)].dense ? int64_t(col - 1) * n + row - 1 : row - 1));
                offset += blocks[size_t(k)].dense ? int64_t(n) * n : n;
            }
        return -1;
    }

    std::unique_ptr<Tarvo::ProblemData> build() const {
        int32_t columns = 0;
        for (const Block& b : blocks) columns += b.dense ? b.order * b.order : b.order;
        const int32_t rows = int32_t(constraints.size());
        std::vector<double> c(size_t(columns), 0.0), lower(size_t(columns), 0.0), up(size_t(columns), 1e300);
        std::vector<Tarvo::ColumnCone> cones(static_cast<size_t>(columns));
        int32_t dense = 0;
        for (int32_t k = 0; k < int32_t(blocks.size()); ++k) {
            if (!blocks[size_t(k)].dense) continue;
            const int32_t n = blocks[size_t(k)].order;
            for (int32_t col = 1; col <= n; ++col)
                for (int32_t row = 1; row <= n; ++row) {
                    const int32_t j = columnOf(k, row, col);
                    cones[size_t(j)] = Tarvo::ColumnCone{Tarvo::ConeKind::SymMatEntry, dense, row - 1, col - 1};
                    lower[size_t(j)] = -1e300;
                }
            ++dense;
        }
        for (const auto& [j, u] : upper) up[size_t(j)] = u;
        for (const auto& [j, cone] : this->cones) cones[size_t(j)] = cone;
        for (int32_t j : freeColumns) lower[size_t(j)] = -1e300;
        const double sign = maximise ? -1.0 : 1.0;
        for (const Entry& e : cost) {
            c[size_t(columnOf(e.block, e.row, e.col))] = sign * e.value;
            if (e.row != e.col) c[size_t(columnOf(e.block, e.col, e.row))] = sign * e.value;
        }
        // The matrix by columns from (row, column, value) triplets.
        std::vector<std::vector<std::pair<int32_t, double>>> byColumn(static_cast<size_t>(columns));
        for (int32_t i = 0; i < rows; ++i)
            for (const Entry& e : constraints[size_t(i)]) {
                byColumn[size_t(columnOf(e.block, e.row, e.col))].push_back({i, e.value});
                if (e.row != e.col && blocks[size_t(e.block)].dense)
                    byColumn[size_t(columnOf(e.block, e.col, e.row))].push_back({i, e.value});
            }
        std::vector<int32_t> starts{0}, indices;
        std::vector<double> values;
        for (const auto& column : byColumn) {
            for (const auto& [i, v] : column) {
                indices.push_back(i);
                values.push_back(v);
            }
            starts.push_back(int32_t(indices.size()));
        }
        std::vector<double> b = rhs;
        b.resize(size_t(rows), 0.0);
        auto problem = std::make_unique<Tarvo::ConicProblemData>(
            columns, rows, c.data(), up.data(), lower.data(), b.data(), b.data(), int32_t(values.size()),
            values.data(), starts.data(), indices.data(), 0.0, cones.data());
        problem->maximise = maximise ? 1 : 0;
        return problem;
    }
};

// S1: min <C, X>, C = [[0, 1], [1, 0]], X11 = X22 = 1, X psd (optimum -2).
inline SdpProblem s1() {
    SdpProblem p;
    p.blocks = {{true, 2}};
    p.cost = {{0, 1, 2, 1.0}};
    p.constraints = {{{0, 1, 1, 1.0}}, {{0, 2, 2, 1.0}}};
    p.rhs = {1.0, 1.0};
    return p;
}

// S2: a diagonal block of order 2 and a dense block of order 3 with off-diagonal constraint
// entries.
inline SdpProblem s2() {
    SdpProblem p;
    p.blocks = {{false, 2}, {true, 3}};
    p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 2.0}, {1, 1, 1, 3.0}, {1, 1, 3, 0.5}, {1, 3, 3, 1.0}};
    p.constraints = {{{0, 1, 1, 1.0}, {1, 1, 2, 1.0}, {1, 2, 2, 2.0}},
                     {{0, 2, 2, 1.0}, {1, 1, 3, -0.5}, {1, 3, 3, 1.0}},
                     {{1, 1, 1, 1.0}, {1, 2, 3, 0.25}}};
    p.rhs = {1.0, 2.0, 3.0};
    return p;
}

// The driver's run with the library's solvers; the messenger's output collected from
// `level` on (prefixes of the stream sink included).
struct SdpRun {
    ipmtest::DriverRun run;
    std::ostringstream text;

    explicit SdpRun(std::unique_ptr<Tarvo::ProblemData> problem, int32_t level = 7,
                    const Tarvo::TvxSolverFactory& factory = Tarvo::builtInSolverFactory())
        : run(std::move(problem)) {
        run.build(factory);
        Tarvo::TvxMessageStream* sink = nullptr;
        EXPECT_EQ(run.driver->messenger().addStreamSink("capture", level, &sink), 0);
        sink->setStream(&text);
        EXPECT_EQ(run.driver->setParamsV3(), 0);
    }
    void setInt(const char* name, int32_t value) {
        ASSERT_EQ(run.driver->valueList().setInteger(name, value, 1, 0), 0) << name;
    }
    void setReal(const char* name, double value) {
        ASSERT_EQ(run.driver->valueList().setNumber(name, value, 1, 0), 0) << name;
    }
    // The model data as the driver hands it over.
    std::unique_ptr<Tarvo::TvxIpsModelDataConic> data() {
        auto record = std::make_unique<Tarvo::TvxIpsModelDataConic>();
        Tarvo::fillIpsModelDataLinear(*record, *run.problem, run.driver->context().matrixOwner);
        const auto& cones = dynamic_cast<const Tarvo::ConicProblemData&>(*run.problem).columnCones;
        const int32_t n = run.problem->numColumns();
        record->cones.reset(Tarvo::ipsAllocArray<Tarvo::ColumnCone>(n));
        for (int32_t j = 0; j < n; ++j) record->cones[j] = cones[size_t(j)];
        return record;
    }
    // Creates the solver "Model/Solver" names (semidefinite cones present) and loads the
    // model into it, without the structure switch; the load's result.
    int load(int32_t modelSolver = 0) {
        setInt("Model/Solver", modelSolver);
        EXPECT_EQ(run.driver->chooseSolver(0, 0, 0, 1), 0);
        auto record = data();
        return run.driver->reloadModel(Tarvo::kIpsModelConic, *record);
    }
    Tarvo::TvxSdpBase& solver() { return dynamic_cast<Tarvo::TvxSdpBase&>(*run.driver->solver()); }
    std::string output() const { return text.str(); }
};

// The three interruptions a run polls, each armed on demand and cleared when the case ends:
// Ctrl-C, a stop requested by a peer of the run, the time limit (the solver's limit moved into
// the past, as "MaxTime" makes it once its time is up).
struct Interruption {
    enum Kind { CtrlC, PeerStop, Time };
    Kind kind;
    int32_t code;       // the termination code the run must end with
    const char* text;   // the line the run prints for it ("" for none)
};

inline const std::vector<Interruption>& interruptions() {
    static const std::vector<Interruption> all = {
        {Interruption::CtrlC, Tarvo::kTermCtrlC, "CTRL-C captured. \n"},
        {Interruption::PeerStop, Tarvo::kTermStopRequested, ""},
        {Interruption::Time, Tarvo::kTermTimeLimit, "Time limit reached. \n"}};
    return all;
}

// Arms `i` for `solver`, run by `run` (whose control gets `peer` as its peer).
inline void arm(const Interruption& i, Tarvo::TvxSdpBase& solver, Tarvo::RunControl& run, Tarvo::RunControl& peer) {
    if (i.kind == Interruption::CtrlC) Tarvo::onCtrlCSignal(SIGINT);
    if (i.kind == Interruption::PeerStop) {
        run.setPeers({&peer});
        peer.requestStop(1);
    }
    if (i.kind == Interruption::Time) solver.timeLimit = -1.0;
}

// Clears a pressed Ctrl-C when a case ends, however it ends.
struct CtrlCReset {
    ~CtrlCReset() { Tarvo::resetCtrlCCount(); }
};

// A stream that runs `action` once, as the text written to it holds `mark` for the `count`th
// time: an event at a known point of a run, from inside the run itself.
class TextTrigger : public std::streambuf {
public:
    TextTrigger(std::string mark, int count, std::function<void()> action)
        : mark_(std::move(mark)), count_(count), action_(std::move(action)) {}
    bool fired() const { return fired_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text_.append(s, size_t(n));
        check();
        return n;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            text_.push_back(char(c));
            check();
        }
        return c;
    }

private:
    void check() {
        if (fired_) return;
        int seen = 0;
        for (size_t at = text_.find(mark_); at != std::string::npos; at = text_.find(mark_, at + 1)) ++seen;
        if (seen < count_) return;
        fired_ = true;
        action_();
    }
    std::string mark_, text_;
    int count_;
    std::function<void()> action_;
    bool fired_ = false;
};

// Attaches a stream (over a TextTrigger) to the run's messenger from `level` on.
inline void attach(SdpRun& run, std::ostream& stream, int32_t level = 6) {
    Tarvo::TvxMessageStream* sink = nullptr;
    ASSERT_EQ(run.run.driver->messenger().addStreamSink("trigger", level, &sink), 0);
    sink->setStream(&stream);
}

}  // namespace sdptest
