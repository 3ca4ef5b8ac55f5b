// Solves every problem of a benchmark set through the C interface and compares the result
// with the known optimum (or status) in the set's README.
//
//   bench_solve_set <set> [name=value ...] [--only file[,file...]] [--csv out.csv] [--log] [--profile]
//                   [--presolver-c | --presolvers]
//
// --presolver-c runs the flow's presolve stages with presolver C (simplex int 71 = 1, set in the
// run's parameter table); --presolvers solves every problem with presolver C and then with
// presolver B and ends each line with both presolvers' rows, columns and entries left after
// the flow's main presolve (which sees the model after the flow's model reducers), its time
// and the total solve time; "(+k)" counts the further presolve runs of restricted sub-problems.
// --profile times the simplex kernels (TARVEX_KERNEL_PROFILE=1 for the library) and prints
// each problem's kernel table under its row.
// <set> is a folder of the benchmark data (netlib, netlib-infeas, maros-meszaros, ...);
// name=value pairs set parameters (integers, reals, then strings are tried in turn).
// With "Method" 2 every optimal problem's basis is checked from the model's data (BasisCheck.h)
// and the count of good bases is printed at the end.
// Published optima leave out the constant that an objective-row right-hand side gives (e226):
// such a model is compared by its objective without the constant, marked "(c)".
// A published value shown wrong by answers that pass the independent answer checker, with a
// peer agreeing, is replaced by the optimum they reach (kCorrectedOptima), marked "(t)"; the
// end of the run names each such file with both values.
// A file listed infeasible whose answer's point lies within the primal tolerance, as the
// checker written apart from the library measures it on the model (FeasibleWithinTolerance.h),
// is feasible within the tolerances and cannot be proven INFEASIBLE: it is marked "(f)" in
// place of "<--", not counted within, and named at the end with the checker's figure.
// "flows" counts the simplex flows a solve ran: the run's own and those of later programs (the
// auxiliary programs of the check of an INFEASIBLE or UNBOUNDED status, second runs); the
// solves with more than one are listed at the end.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "BasisCheck.h"
#include "BenchExpectations.h"
#include "BenchHome.h"
#include "FeasibleWithinTolerance.h"
#include "ReducerReport.h"
#include "tarvex.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "solver/FlowCounters.h"
#include "solver/LpPresolveModule.h"
#include "solver/SimplexFlow.h"

namespace {

void setParameter(Tvx_Mdl* model, const std::string& setting) {
    const auto eq = setting.find('=');
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    char* end = nullptr;
    const long asInt = std::strtol(value.c_str(), &end, 10);
    if (*end == '\0' && Tvx_setIntParam(model, name.c_str(), int(asInt)) == 0) return;
    const double asReal = std::strtod(value.c_str(), &end);
    if (*end == '\0' && Tvx_setRealParam(model, name.c_str(), asReal) == 0) return;
    if (Tvx_setStrParam(model, name.c_str(), value.c_str()) != 0)
        std::fprintf(stderr, "unknown parameter %s\n", setting.c_str());
}

// Keeps the lines of the library's kernel-profile block from the log.
struct ProfileCapture {
    bool inBlock = false;
    bool fallback = false;  // the interior flow fell back to simplex
    std::string text;
    static void onLine(const char* line, void* data) {
        auto& capture = *static_cast<ProfileCapture*>(data);
        const std::string s = line ? line : "";
        if (s.rfind("IPM failed to solve the problem.", 0) == 0) capture.fallback = true;
        if (s.rfind("Simplex kernel profile.", 0) == 0) {
            capture.inBlock = true;
        } else if (capture.inBlock) {
            if (s.find_first_not_of(" \r\n") == std::string::npos) capture.inBlock = false;
            else capture.text += "    " + s + (s.empty() || s.back() != '\n' ? "\n" : "");
        }
    }
};

// What the flow's main presolve (the first presolve stage to run in a solve) left and how long
// it took, and how many more presolve runs the solve made (those of restricted sub-problems of
// the solve paths, whose figures are not the model's).
struct PresolveFigures {
    bool ran = false;
    int rows = 0, columns = 0, entries = 0;
    double seconds = 0.0;
    int laterRuns = 0;
};
PresolveFigures lastPresolve;
int presolverChoice = 0;  // simplex int 71 for the next solve

// The flow's main presolve with the chosen presolver, timed.
class TimedPresolve : public Tarvo::IModule {
public:
    explicit TimedPresolve(Tarvo::ModulePtr inner) : inner_(std::move(inner)) {}
    void forward(Tarvo::RunContext& ctx) override {
        const auto start = std::chrono::steady_clock::now();
        inner_->forward(ctx);
        if (lastPresolve.ran) {
            ++lastPresolve.laterRuns;
            return;
        }
        lastPresolve.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const Tarvo::ProblemData& left = ctx.currentProblem();
        lastPresolve.ran = true;
        lastPresolve.rows = left.numRows();
        lastPresolve.columns = left.numColumns();
        lastPresolve.entries = left.numNonzeros();
    }
    void backward(Tarvo::RunContext& ctx) override { inner_->backward(ctx); }

private:
    Tarvo::ModulePtr inner_;
};

void installTimedPresolve() {
    Tarvo::SimplexFlowParts parts = Tarvo::currentSimplexFlowParts();
    parts.presolveModule = [](const Tarvo::ParameterTable& params, int index) -> Tarvo::ModulePtr {
        Tarvo::ParameterTable chosen = params;
        chosen.setSpxInt(Tarvo::SpxInt::PresolverChoice, presolverChoice);
        Tarvo::ModulePtr module = Tarvo::makeSimplexPresolveModule(chosen, index);
        if (!module || index != 0) return module;
        return std::make_unique<TimedPresolve>(std::move(module));
    };
    Tarvo::setSimplexFlowParts(std::move(parts));
}

// " C: rows cols nnz pre(s) total(s)" of one presolver's solve; "-" when its presolve did not
// run; "(+k)" after the figures when k more presolve runs followed the main one.
std::string presolveColumns(const char* name, const PresolveFigures& f, double total, const char* status) {
    char text[160], later[16] = "";
    if (f.laterRuns > 0) std::snprintf(later, sizeof later, " (+%d)", f.laterRuns);
    if (!f.ran) std::snprintf(text, sizeof text, "  %s: - - - pre - total %.3f %s", name, total, status);
    else
        std::snprintf(text, sizeof text, "  %s: %d %d %d%s pre %.3f total %.3f %s", name, f.rows, f.columns, f.entries,
                      later, f.seconds, total, status);
    return text;
}

}  // namespace

// Values of the data's README tables that the bench does not compare with, each with the
// optimum it takes instead and the evidence.
struct CorrectedOptimum {
    const char* set;
    const char* file;
    double optimum;
    const char* evidence;
};
const CorrectedOptimum kCorrectedOptima[] = {
    {"maros-meszaros", "HUES-MOD.SIF", 3.4824464e+07,
     "this project's answers (rows met to 1e-12) pass the independent answer check at 1e-6 at 3.48244639e+07, "
     "as Clp's barrier reaches 3.482446387e+07"},
};

const CorrectedOptimum* correctedOptimum(const std::string& set, const std::string& file) {
    for (const CorrectedOptimum& c : kCorrectedOptima)
        if (set == c.set && file == c.file) return &c;
    return nullptr;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <set> [name=value ...] [--only f1,f2] [--csv out.csv] [--log] [--profile]\n", argv[0]);
        return 2;
    }
    ensureBenchInstallationHome();
    const std::string root = TARVEX_BENCH_DATA;
    const std::string set = argv[1];
    std::vector<std::string> settings;
    std::string csvPath, only;
    bool log = false, profile = false, compare = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--csv" && i + 1 < argc) csvPath = argv[++i];
        else if (arg == "--only" && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (arg == "--log") log = true;
        else if (arg == "--profile") profile = true;
        else if (arg == "--presolver-c") presolverChoice = 1;
        else if (arg == "--presolvers") compare = true, presolverChoice = 1;
        else if (arg.find('=') != std::string::npos) settings.push_back(arg);
    }
    if (profile) setenv("TARVEX_KERNEL_PROFILE", "1", 1);
    installTimedPresolve();
    const auto rows = benchdata::readExpectations(root + "/README.md", set);
    if (rows.empty()) {
        std::fprintf(stderr, "no problems listed for set %s in %s/README.md\n", set.c_str(), root.c_str());
        return 2;
    }
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv)
        std::fprintf(csv, "file,code,status,objective,expected,relerror,iterations,ipm,seconds,dual,blocks,reducers,fallback,"
                          "flows\n");
    std::printf("%-18s %6s %-23s %20s %10s %8s %5s %9s %4s %6s %5s %-5s %s\n", "file", "code", "status", "objective",
                "relerr", "spx", "ipm", "time(s)", "dual", "blocks", "flows", "basis", "reducers");
    std::vector<std::string> fallbacks, badBases, moreFlows, corrected, feasibleListed;
    int basesChecked = 0, basesGood = 0;
    Tarvo::SimplexFlowCounters& counters = Tarvo::simplexFlowCounters();
    int within = 0, attempted = 0;
    double logSum = 0.0;
    for (const benchdata::Expected& row : rows) {
        if (!only.empty() && only.find("," + row.file + ",") == std::string::npos) continue;
        benchdata::Expected e = row;
        const CorrectedOptimum* correction = e.hasOptimum ? correctedOptimum(set, e.file) : nullptr;
        if (correction) {
            char line[512];
            std::snprintf(line, sizeof line, "%s: compared with %.7e, not the table's %.7e: %s", e.file.c_str(),
                          correction->optimum, e.optimum, correction->evidence);
            corrected.push_back(line);
            e.optimum = correction->optimum;
        }
        ++attempted;
        Tvx_Mdl* model = nullptr;
        Tvx_createMdl(&model);
        if (!model) return 1;
        Tvx_setLogToConsole(model, log ? 1 : 0);
        ProfileCapture capture;
        Tvx_setLogCallback(model, &ProfileCapture::onLine, &capture);
        for (const auto& s : settings) setParameter(model, s);
        const int64_t dualsBefore = counters.dualsSolved, splitsBefore = counters.blockSplits;
        const int64_t flowsBefore = counters.simplexFlows;
        const ReducerSnapshot reducersBefore(counters);
        lastPresolve = PresolveFigures();
        const auto start = std::chrono::steady_clock::now();
        int code = Tvx_readProb(model, (root + "/" + set + "/" + e.file).c_str());
        if (code == 0) code = Tvx_solveProb(model);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int status = Tvx_getStatus(model);
        char statusText[TVX_EXPLAIN_BUFSIZE];
        Tvx_explainStatus(model, status, statusText);
        double objective = NAN;
        int iterations = 0, ipmIterations = 0;
        Tvx_getRealAttr(model, "PrimalObjVal", &objective);
        Tvx_getIntAttr(model, "SPX/NumIters", &iterations);
        Tvx_getIntAttr(model, "IPM/NumIters", &ipmIterations);
        if (capture.fallback) fallbacks.push_back(e.file);
        double relError = NAN, constant = 0.0;
        bool good = false, withoutConstant = false, explained = false;

        Tvx_getRealAttr(model, "ObjConst", &constant);
        if (e.hasOptimum) {
            const double scale = std::max(1.0, std::fabs(e.optimum));
            relError = std::fabs(objective - e.optimum) / scale;
            // The reported objective is c.x minus the constant (the objective row's right-hand side).
            const double plain = std::fabs(objective + constant - e.optimum) / scale;
            if (constant != 0.0 && plain < relError) {
                relError = plain;
                withoutConstant = true;
            }
            good = status == 1 && relError <= 1e-6;
        } else if (e.status == "infeasible") {
            good = status == 2 || status == 4;
            if (const std::optional<std::string> miss = good ? std::nullopt : benchdata::feasibleWithinTolerance(model)) {
                explained = true;
                feasibleListed.push_back(e.file + ": listed infeasible, " + statusText + " at a point within the primal "
                                         "tolerance (checker: " + *miss + "): feasible within the tolerances");
            }
        }
        // Whether the simplex flow solved the dual, and whether it split the model into blocks.
        const char* dual = counters.dualsSolved > dualsBefore ? "yes" : "no";
        const char* blocks = counters.blockSplits > splitsBefore ? "yes" : "no";
        const int flows = int(counters.simplexFlows - flowsBefore);
        if (flows > 1) moreFlows.push_back(e.file + " (" + std::to_string(flows) + ")");
        const std::string reducers = ReducerSnapshot(counters).since(reducersBefore);
        int method = -1;
        Tvx_getIntParam(model, "Method", &method);
        std::string basis = "-";
        if (method == 2 && status == 1) {
            const benchdata::BasisVerdict verdict = benchdata::checkBasis(model);
            if (verdict.checked) {
                ++basesChecked;
                basesGood += verdict.good;
                basis = verdict.good ? "ok" : verdict.reason;
                if (!verdict.good) badBases.push_back(e.file + " (" + verdict.reason + ")");
            }
        }
        std::string beside;
        if (compare) {
            // The same problem once more with presolver B, right after.
            beside = presolveColumns("C", lastPresolve, seconds, "");
            lastPresolve = PresolveFigures();
            presolverChoice = 0;
            Tvx_Mdl* other = nullptr;
            Tvx_createMdl(&other);
            if (!other) return 1;
            Tvx_setLogToConsole(other, 0);
            for (const auto& s : settings) setParameter(other, s);
            const auto startB = std::chrono::steady_clock::now();
            if (Tvx_readProb(other, (root + "/" + set + "/" + e.file).c_str()) == 0) Tvx_solveProb(other);
            const double secondsB = std::chrono::duration<double>(std::chrono::steady_clock::now() - startB).count();
            char statusB[TVX_EXPLAIN_BUFSIZE];
            Tvx_explainStatus(other, Tvx_getStatus(other), statusB);
            beside += presolveColumns("B", lastPresolve, secondsB, statusB);
            Tvx_freeMdl(&other);
            presolverChoice = 1;
        }
        within += good;
        logSum += std::log(seconds + 1.0);
        std::printf("%-18s %6d %-23s %20.10e %10.2e %8d %5d %9.3f %4s %6s %5d %-5s %s%s%s%s%s%s\n", e.file.c_str(), code,
                    statusText, objective, relError, iterations, ipmIterations, seconds, dual, blocks, flows,
                    basis == "ok" || basis == "-" ? basis.c_str() : "BAD", reducers.c_str(),
                    withoutConstant ? " (c)" : "", correction ? " (t)" : "", capture.fallback ? " [fallback]" : "",
                    good ? "" : explained ? " (f)" : "  <--",
                    beside.c_str());
        if (profile) std::fputs(capture.text.c_str(), stdout);
        std::fflush(stdout);
        if (csv)
            std::fprintf(csv, "%s,%d,%s,%.12e,%.12e,%.3e,%d,%d,%.4f,%s,%s,%s,%s,%d\n", e.file.c_str(), code, statusText,
                         objective, e.optimum, relError, iterations, ipmIterations, seconds, dual, blocks,
                         reducers.c_str(), capture.fallback ? "yes" : "no", flows);
        Tvx_freeMdl(&model);
    }
    const double sgm = attempted ? std::exp(logSum / attempted) - 1.0 : 0.0;
    std::printf("\n%d of %d within tolerance; shifted geometric mean of times (shift 1 s): %.4f s\n", within, attempted, sgm);
    if (basesChecked > 0) {
        std::printf("%d of %d optimal bases with exactly m basic variables, primal and dual feasible (from the model)\n",
                    basesGood, basesChecked);
        for (const std::string& b : badBases) std::printf("  basis fault: %s\n", b.c_str());
    }
    for (const std::string& c : corrected) std::printf("(t) %s\n", c.c_str());
    for (const std::string& f : feasibleListed) std::printf("(f) %s\n", f.c_str());
    std::printf("%zu of %d solves ran more than one simplex flow", moreFlows.size(), attempted);
    for (size_t k = 0; k < moreFlows.size(); ++k) std::printf("%s %s", k ? "," : ":", moreFlows[k].c_str());
    std::printf("\n");
    if (!fallbacks.empty()) {
        std::printf("interior run failed, simplex fallback (\"IPM failed to solve the problem.\"):");
        for (const std::string& f : fallbacks) std::printf(" %s", f.c_str());
        std::printf("\n");
    }
    if (csv) {
        std::fprintf(csv, "# within,%d,of,%d,sgm,%.4f\n", within, attempted, sgm);
        std::fclose(csv);
    }
    return 0;
}
