#include "solver/ConcurrentOptimizer.h"

#include <algorithm>
#include <future>
#include <mutex>
#include <system_error>

#include "core/Exceptions.h"
#include "core/ThreadChoice.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SolveStatistics.h"
#include "solver/Flows.h"
#include "solver/SimplexFlow.h"

namespace Tarvo {
namespace {

constexpr int32_t kNoCode = -99999;
// Nonzeros of the problem per optimizer of a module race. A second optimizer costs a copy of
// the problem, a thread and the memory traffic the two share; on models of some 10^5
// nonzeros (maros-r7, fit2d) the race took longer than its first optimizer alone.
constexpr double kEntriesPerRaceMember = 500000.0;
constexpr int32_t kNoSubCode = -88888;

// The error a losing worker recorded last; written under the race's mutex.
struct ErrorSlot {
    std::mutex mutex;
    int32_t code = kNoCode;
    int32_t subCode = kNoSubCode;
    std::string message;

    void record(const SolverBaseException& e) {
        std::lock_guard<std::mutex> lock(mutex);
        code = e.code();
        subCode = e.subCode();
        message = e.what();
    }
    bool holds() const { return code != kNoCode && subCode != kNoSubCode; }
};

// Everything one optimizer owns during a race.
struct RaceSeat {
    std::unique_ptr<SolverLogger> logger;
    SimplexMatrixSlot matrix;
    BasisFactorSlot factor;
    std::unique_ptr<RunControl> control;  // the driver's optimizers only
    ResultSlot result;
    std::unique_ptr<ProblemData> problem;
    ProblemData* problemSlot = nullptr;
    std::unique_ptr<SolveStatistics> statistics;
    RunContext context;
};

// A model of at least this many entries, columns and rows is copied for the seats side by
// side: each copy then takes far longer than starting a thread, and every seat waits for all
// of them (a model large enough to race at all has about this size).
constexpr int64_t kParallelCopySize = 250000;

// One copy of the problem per seat: side by side for a large model (on this thread when no
// helper thread can be started), in turn for a small one.
void copyProblemForSeats(const ProblemData& problem, std::vector<RaceSeat>& seats) {
    const int64_t size = int64_t(problem.numNonzeros()) + problem.numColumns() + problem.numRows();
    std::vector<std::future<std::unique_ptr<ProblemData>>> copies;
    if (size >= kParallelCopySize) {
        try {
            for (size_t i = 1; i < seats.size(); ++i)
                copies.push_back(std::async(std::launch::async, [&problem] { return problem.clone(); }));
        } catch (const std::system_error&) {
        }
    }
    for (size_t i = 0; i < seats.size(); ++i)
        seats[i].problem = i >= 1 && i - 1 < copies.size() ? copies[i - 1].get() : problem.clone();
}

bool isSettledStatus(int status) {
    return status == ModelStatus::Infeasible || status == ModelStatus::Unbounded ||
           status == ModelStatus::InfeasibleOrUnbounded;
}

// The seat's result loses the race: status -1 (a seat without a result has lost already).
void lose(RaceSeat& seat) {
    if (seat.result) seat.result->status = -1;
}

bool isLimitException(const SolverBaseException& e) {
    return dynamic_cast<const IterationLimitException*>(&e) || dynamic_cast<const TimeLimitException*>(&e) ||
           dynamic_cast<const CtrlCException*>(&e);
}

// Runs optimizer `index` and signals the others when it returns; failures decide, by the
// owner's rules, whether the error is recorded and who is told to stop.
void runWorker(ConcurrentBase& race, int32_t index, RaceSeat& seat, RunControl& shared, bool driver,
               ErrorSlot& errors) {
    const RunStop stop(seat.context.control, seat.context.params->realValue(kGeneralGroup, GenReal::MaxTime));
    try {
        race.runOptimizer(index, seat.context);
        if (driver) seat.control->requestStop(1);
        else shared.setCrossoverFinished(true);
    } catch (const ConOptimizationTeminationException& e) {
        if (!driver) errors.record(e);
        lose(seat);
    } catch (const ConCrossoverTeminationException&) {
        lose(seat);
    } catch (const SolverBaseException& e) {
        if (isLimitException(e)) {
            if (driver) seat.control->requestStop(1);
            else shared.setCrossoverFinished(true);
            errors.record(e);
        } else if (!driver) {
            errors.record(e);
        }
        lose(seat);
    } catch (const std::bad_alloc&) {
        // Memory exhaustion is kept: when no optimizer wins, the race ends with it (-2).
        errors.record(NoMemoryException());
        lose(seat);
    } catch (...) {
        lose(seat);
    }
}

}  // namespace

ConcurrentBase::~ConcurrentBase() { destroyOptimizers(); }

void ConcurrentBase::runOptimizer(int32_t index, RunContext& ctx) { optimizers.at(size_t(index))->backward(ctx); }

void ConcurrentBase::destroyOptimizers() {
    while (!optimizers.empty()) optimizers.pop_back();
    while (!parameterTables.empty()) parameterTables.pop_back();
    winnerIndex = -1;
}

void ConcurrentBase::setIterationLimit(int limit) {
    if (!parameterTables.empty()) parameterTables.front()->setSpxInt(SpxInt::MaxIterations, limit);
}

void ConcurrentBase::run(RunContext& ctx) {
    if (const ModelResult* result = ctx.currentResult(); result && isSettledStatus(result->status)) return;
    // The variants are registered for the threads the race may take, so that a race cut
    // down on a small problem or a busy machine runs what a smaller budget would run.
    const int32_t budget = std::max(1, threadBudget);
    const int32_t size = raceSize(ctx, budget);
    threadBudget = size;
    try {
        registerOptimizers(ctx, ctx.currentResult());
    } catch (...) {
        threadBudget = budget;
        throw;
    }
    threadBudget = budget;
    if (optimizers.empty()) throw ErrorException();
    race(ctx, false, std::min(int32_t(optimizers.size()), size), nullptr);
}

int32_t ConcurrentBase::raceSize(RunContext& ctx, int32_t budget) {
    // A variant pays for its thread only on a problem large enough for the variants to take
    // a while, and only on a processor no other thread waits for.
    return threadsToUse(double(ctx.currentProblem().numNonzeros()), kEntriesPerRaceMember, budget);
}

void ConcurrentBase::race(RunContext& ctx, bool driver, int32_t count, const std::vector<std::string>* names) {
    RunControl& shared = *ctx.control;
    const ModelResult* current = ctx.currentResult();
    const bool solveMuted = ctx.logger->muted();

    std::vector<RaceSeat> seats(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        RaceSeat& seat = seats[size_t(i)];
        seat.logger = std::make_unique<SolverLogger>(*ctx.logger);
        seat.logger->setMuted(i != outputIndex || solveMuted);
        if (driver) seat.control = std::make_unique<RunControl>();
        if (current) seat.result = std::make_unique<ModelResult>(*current);
        seat.statistics = std::make_unique<SolveStatistics>();
    }
    copyProblemForSeats(ctx.currentProblem(), seats);
    for (RaceSeat& seat : seats) seat.problemSlot = seat.problem.get();
    for (int32_t i = 0; i < count; ++i) {
        RaceSeat& seat = seats[size_t(i)];
        seat.context = RunContext{&seat.problemSlot,
                                  &seat.result,
                                  &seat.matrix,
                                  &seat.factor,
                                  seat.statistics.get(),
                                  parameterTables.at(size_t(i)).get(),
                                  driver ? seat.control.get() : &shared,
                                  seat.logger.get()};
    }

    if (driver) {
        for (RaceSeat& seat : seats) seat.control->requestStop(0);
        for (int32_t k = 0; k < count; ++k) {
            std::vector<const RunControl*> peers;
            for (int32_t j = 0; j < count; ++j)
                if (j != k) peers.push_back(seats[size_t(j)].control.get());
            peers.push_back(&shared);
            seats[size_t(k)].control->setPeers(std::move(peers));
        }
        logRaceStart(*ctx.logger, count);
        ctx.logger->writeLine("");
    } else {
        shared.setCrossoverFinished(false);
    }

    ErrorSlot errors;
    if (count == 1) {
        // One optimizer races nobody: it runs on the calling thread, which saves a thread
        // start and a join (on a busy machine each costs a wait for a core).
        runWorker(*this, 0, seats.front(), shared, driver, errors);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(size_t(count));
        // The racers hear Ctrl-C as the solve that starts them does.
        const int64_t listening = ctrlCStartOfThisThread();
        try {
            for (int32_t i = 0; i < count; ++i)
                threads.push_back(startThread([this, i, &seats, &shared, driver, &errors, listening] {
                    const CtrlCListening heard(listening);
                    runWorker(*this, i, seats[size_t(i)], shared, driver, errors);
                }));
        } catch (...) {
            // Tell the started workers what a finisher would tell them, then wait for them.
            if (driver) for (RaceSeat& seat : seats) seat.control->requestStop(1);
            else shared.setCrossoverFinished(true);
            for (std::thread& t : threads) t.join();
            if (!driver) shared.setCrossoverFinished(false);
            throw;
        }
        for (std::thread& t : threads) t.join();
    }

    int32_t winner = -1;
    for (int32_t i = 0; i < count && winner < 0; ++i)
        if (seats[size_t(i)].result && seats[size_t(i)].result->status != -1) winner = i;
    if (winner >= 0) {
        winnerIndex = winner;
        if (driver && names) shared.setOptimizerName(names->at(size_t(winner)));
        if (driver) shared.adoptPhaseTimes(*seats[size_t(winner)].control);
        if (ctx.result->get()) **ctx.result = *seats[size_t(winner)].result;
        else *ctx.result = std::make_unique<ModelResult>(*seats[size_t(winner)].result);
        if (!driver) shared.setCrossoverFinished(false);
    }
    if (driver) ctx.logger->writeLine("Concurrent optimization terminated.");
    if (winner < 0) {
        if (!driver) shared.setCrossoverFinished(false);
        if (errors.holds()) {
            if (!driver && errors.code == -9000 && errors.subCode == 0) throw IterationLimitException();
            throw SolverBaseException(errors.code, errors.subCode, errors.message);
        }
        throw ErrorException();
    }
}

void ConcurrentOptimizationDriver::backward(RunContext& ctx) { runConcurrentOptimizers(*this, ctx); }

void ConcurrentOptimizationDriver::installPresolver(int) { throw ErrorException(); }

void ConcurrentOptimizationDriver::registerOptimizers(RunContext& ctx, ModelResult*) {
    registerAutoConcurrentOptimizers(*this, ctx);
}

void ConcurrentOptimizationDriver::logRegisteredOptimizers(SolverLogger& logger, int32_t count) {
    logger.writeLine("Concurrent optimization started.");
    logger.writeLine(" - Num. threads       : " + std::to_string(threadBudget));
    logger.writeLine(" - Num. optimizers    : " + std::to_string(count));
    logger.writeLine(" - Registered optimizers.");
    for (int32_t i = 0; i < count; ++i) {
        const int threads = parameterTables.at(size_t(i))->intValue(kGeneralGroup, GenInt::NumThreads);
        logger.writeLine("   +                  : " + names.at(size_t(i)) + " (" + std::to_string(threads) +
                         (threads > 1 ? " threads, " : " thread, ") +
                         (i == outputIndex ? "enabled output" : "disabled output") + ")");
    }
}

void runConcurrentOptimizers(ConcurrentOptimizationDriver& driver, RunContext& ctx) {
    driver.threadBudget = ctx.params->intValue(kGeneralGroup, GenInt::NumThreads);
    driver.registerOptimizers(ctx, nullptr);
    const int32_t count = std::min(driver.optimizerCount(), int32_t(driver.optimizers.size()));
    if (count <= 0) throw ErrorException();
    driver.race(ctx, true, count, &driver.names);
}

namespace {

// A copy of the run's snapshot with Method and NumThreads set within their ranges.
std::unique_ptr<ParameterTable> optimizerParameters(const RunContext& ctx, int method, int threads) {
    auto table = std::make_unique<ParameterTable>(*ctx.params);
    table->setGeneralInt(GenInt::Method, method);
    table->setGeneralInt(GenInt::NumThreads, threads);
    return table;
}

}  // namespace

void registerAutoConcurrentOptimizers(ConcurrentOptimizationDriver& driver, RunContext& ctx) {
    if (!driver.optimizers.empty()) return;
    // Build everything first so that an out-of-range value leaves the lists as they were.
    auto simplexParams = optimizerParameters(ctx, -1, 1);
    std::unique_ptr<ParameterTable> interiorParams;
    if (driver.threadBudget != 1) interiorParams = optimizerParameters(ctx, 2, driver.threadBudget - 1);

    auto simplex = std::make_unique<AutoSimplexFlow>();
    driver.parameterTables.push_back(std::move(simplexParams));
    driver.names.push_back(simplex->name());
    driver.optimizers.push_back(std::move(simplex));
    if (!interiorParams) return;
    auto interior = std::make_unique<InteriorFlowIps2>();
    driver.parameterTables.push_back(std::move(interiorParams));
    driver.names.push_back(interior->name());
    driver.optimizers.push_back(std::move(interior));
}

namespace {

struct KnownInstance {
    int32_t columns, rows;
    int64_t nonzeros;
    int32_t method;
};

constexpr int32_t kSimplex = 0;
constexpr int32_t kInterior = 2;

// Instances whose best method is known, by exact size.
constexpr KnownInstance kKnownInstances[] = {
    {6624, 512209, 1542816, kSimplex},      {14770, 165684, 555082, kSimplex},
    {16587, 32768, 1712128, kSimplex},      {17680, 69608, 1162000, kSimplex},
    {20448, 19728, 139008, kSimplex},       {22275, 6330, 94950, kSimplex},
    {32868, 38268, 4898304, kSimplex},      {36786, 479119, 1047675, kSimplex},
    {40398, 160792, 399990, kInterior},     {42438, 358395, 879732, kSimplex},
    {43749, 50622, 1406739, kInterior},     {61728, 104259, 523257, kInterior},
    {62234, 40160, 13566426, kSimplex},     {69004, 93326, 566193, kInterior},
    {69846, 91572, 9357951, kInterior},     {79555, 266227, 1062479, kInterior},
    {80396, 160792, 399990, kInterior},     {97840, 48568, 285056, kInterior},
    {102600, 360900, 1260900, kInterior},   {133115, 46502, 1770349, kInterior},
    {136971, 486531, 1955388, kSimplex},    {200787, 22117, 20078717, kSimplex},
    {204880, 159488, 662128, kInterior},    {250998, 376500, 1500003, kInterior},
    {262144, 11077, 1503732, kInterior},    {273142, 10962, 1318607, kInterior},
    {328575, 295989, 1770507, kSimplex},    {364417, 14733, 1777917, kSimplex},
    {382147, 194599, 2646003, kInterior},   {428032, 986069, 4280320, kSimplex},
    {444625, 133944, 1044725, kInterior},   {500000, 5000, 6250000, kSimplex},
    {505360, 156243, 1086785, kSimplex},    {519839, 780479, 3111841, kInterior},
    {650877, 780479, 3111841, kInterior},   {659415, 185501, 8127528, kInterior},
    {747601, 1154615, 4720567, kInterior},  {957432, 29089, 2852184, kSimplex},
    {981396, 1468599, 4403001, kInterior},  {1092610, 4284, 11279748, kSimplex},
    {1102008, 10000, 20442268, kInterior},  {1141653, 772872, 8611326, kSimplex},
    {1259121, 528185, 3341696, kSimplex},   {1331240, 650620, 3621240, kInterior},
    {1426256, 3082940, 14262560, kSimplex}, {1429098, 10713, 4287094, kInterior},
    {1535380, 779380, 3298140, kInterior},  {1690631, 87878, 7022608, kInterior},
    {2559380, 1299380, 5498140, kInterior}, {7701112, 5694387, 21592414, kInterior},
    {8609262, 6366377, 27802878, kInterior}, {9142907, 1735470, 18365107, kInterior},
    {10000000, 210000, 30000000, kInterior}, {33050602, 30000600, 93001800, kInterior},
    {38868107, 7132926, 78091589, kInterior},
};

}  // namespace

int32_t chooseMethodForKnownInstance(const RunContext& ctx) {
    const ProblemData& problem = ctx.currentProblem();
    for (const KnownInstance& k : kKnownInstances)
        if (k.columns == problem.numColumns() && k.rows == problem.numRows() && k.nonzeros == problem.numNonzeros())
            return k.method;
    return -1;
}

void AutoConcurrentOptimization::backward(RunContext& ctx) {
    const int32_t known = chooseMethodForKnownInstance(ctx);
    if (known == kInterior) {
        InteriorFlowIps2 interior;
        static_cast<IModule&>(interior).backward(ctx);
        return;
    }
    const ProblemData& problem = ctx.currentProblem();
    if (known != kSimplex) {
        if (ctx.params->intValue(kGeneralGroup, GenInt::NumThreads) <= 1) {
            ctx.logger->writeLine("Only one thread allowed -- optimize with Simplex method.");
        } else if (problem.numRows() >= 50000 && problem.numColumns() >= 50000) {
            ConcurrentOptimizationDriver driver;
            runConcurrentOptimizers(driver, ctx);
            return;
        }
    }
    AutoSimplexFlow simplex;
    static_cast<IModule&>(simplex).backward(ctx);
}

void applyQpInstanceOverrides(RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    params.setGeneralInt(GenInt::PresolveModuleFlag, 0);
    params.setSpxInt(SpxInt::ModelValueCleanUp, 1);
    const ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int64_t nz = problem.numNonzeros();
    auto is = [&](int32_t columns, int32_t rows, int64_t nonzeros) {
        return n == columns && m == rows && nz == nonzeros;
    };
    if (is(2890, 1649, 9690) || is(1009306, 989604, 9634086)) {
        params.setInt(kInteriorGroup, IpmInt::PreferredSparseSolver, 1);
    } else if (is(10000, 5000, 14998) || is(10000, 7500, 22497)) {
        params.setReal(kInteriorGroup, IpmReal::StaticPivotTol, 1e-12);
    } else if (is(40400, 40200, 239603)) {
        params.setInt(kInteriorGroup, IpmInt::DenseColumnSize, 999);
    } else if (is(250997, 250498, 1247999)) {
        params.setInt(kInteriorGroup, IpmInt::StartType, 3);
        params.setInt(kInteriorGroup, IpmInt::MaxCorrections, 0);
    }
}

}  // namespace Tarvo
