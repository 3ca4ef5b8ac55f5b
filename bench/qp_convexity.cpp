// The convexity test of the interior QP flow over a folder of QPs: for every file, the
// verdict of the Cholesky test of Q (the factorisation the flow runs before the interior
// method), the size of Q and of its factor, and the time of the test. Every QP of the
// Maros-Meszaros set is convex, so every verdict there should read "convex".
//
//   bench_qp_convexity [folder]     (default: the shared Maros-Meszaros set)
//
// Per file: name, columns of Q, nonzeros of Q, nonzeros of L, verdict, seconds; then a CSV of
// the same and the count of convex verdicts.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "solver/QpReformulation.h"

namespace {

struct Row {
    std::string name;
    int32_t columns = 0;
    int64_t qNonzeros = 0, lNonzeros = 0;
    std::string verdict;
    double seconds = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : std::string(TARVEX_BENCH_DATA) + "/maros-meszaros";
    std::vector<Row> rows;
    int convex = 0, quadratic = 0;
    std::printf("%-12s %8s %10s %12s %-12s %9s\n", "problem", "Q cols", "nnz(Q)", "nnz(L)", "verdict", "seconds");
    for (const auto& path : datafiles::filesIn(folder)) {
        Row row;
        row.name = path.stem().string();
        try {
            const auto problem = Tarvo::readMpsProblemData(path.string());
            const auto* qp = dynamic_cast<const Tarvo::QpProblemData*>(problem.get());
            if (!qp || qp->quadNumNonzeros() == 0) {
                row.verdict = "no Q";
            } else {
                ++quadratic;
                std::vector<int32_t> position;
                const auto start = std::chrono::steady_clock::now();
                const Tarvo::SparseColumns K = Tarvo::compressedUpperTriangle(
                    qp->numColumns(), qp->quadColumnStarts(), qp->quadRowIndices(), qp->quadValues(), position);
                Tarvo::SemidefiniteFactor factor;
                const bool semidefinite = Tarvo::factorizeSemidefinite(K, 1e-14, 1e-8, factor);
                row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                row.columns = K.cols;
                row.qNonzeros = qp->quadNumNonzeros();
                row.lNonzeros = semidefinite ? int64_t(factor.L.values.size()) : 0;
                row.verdict = semidefinite ? "convex" : "NOT CONVEX";
                convex += semidefinite;
            }
        } catch (const std::exception& e) {
            row.verdict = std::string("error: ") + e.what();
        }
        std::printf("%-12s %8d %10lld %12lld %-12s %9.4f\n", row.name.c_str(), row.columns,
                    static_cast<long long>(row.qNonzeros), static_cast<long long>(row.lNonzeros), row.verdict.c_str(),
                    row.seconds);
        std::fflush(stdout);
        rows.push_back(row);
    }
    std::printf("\nproblem,q_columns,q_nonzeros,l_nonzeros,verdict,seconds\n");
    for (const Row& r : rows)
        std::printf("%s,%d,%lld,%lld,%s,%.6f\n", r.name.c_str(), r.columns, static_cast<long long>(r.qNonzeros),
                    static_cast<long long>(r.lNonzeros), r.verdict.c_str(), r.seconds);
    std::printf("\n%d of %d QPs recognised as convex\n", convex, quadratic);
    return convex == quadratic ? 0 : 1;
}
