// Quadratic programs without an optimum: generated infeasible and unbounded QPs (seeded) and
// two files end INFEASIBLE and UNBOUNDED with the defaults and with "Method" 2, never UNKNOWN,
// and the certificate each verdict carries is checked here on the model's own data: a Farkas
// multiplier vector for INFEASIBLE; a feasible point and a ray d with Qd = 0 that the bounds
// and rows allow and along which the objective falls for UNBOUNDED.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "api/Handles.h"
#include "api/Model.h"
#include "io/IoTestSupport.h"
#include "io/MpsProblemData.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "tarvex.h"

using namespace Tarvo;

namespace {

constexpr double kInf = 1e30;

// A QP in the minimisation form, dense: min cᵀx + ½xᵀQx, rl <= Ax <= ru, l <= x <= u.
struct DenseQp {
    int n = 0, m = 0;
    bool maximise = false;  // the file states MAX with c and Q negated
    std::vector<double> c, l, u, rl, ru;
    std::vector<std::vector<double>> A, Q;  // A: m rows of n; Q: n x n symmetric
};

bool finite(double v) { return std::fabs(v) < 1e20; }

std::vector<double> rowTimes(const DenseQp& p, const std::vector<double>& v) {
    std::vector<double> r(size_t(p.m), 0.0);
    for (int i = 0; i < p.m; ++i)
        for (int j = 0; j < p.n; ++j) r[size_t(i)] += p.A[size_t(i)][size_t(j)] * v[size_t(j)];
    return r;
}

// The Farkas test: w = Aᵀy; min of yᵀr over the row bounds exceeds max of wᵀx over the
// column bounds, no multiplier or w entry (beyond 1e-9) on an infinite side.
void expectFarkas(const DenseQp& p, const std::vector<double>& ray, const std::string& label) {
    ASSERT_EQ(ray.size(), size_t(p.n + p.m)) << label;
    std::vector<double> y(ray.begin(), ray.begin() + p.m), w(size_t(p.n), 0.0);
    double ymax = 0.0;
    for (double v : y) ymax = std::max(ymax, std::fabs(v));
    ASSERT_GT(ymax, 0.0) << label;
    for (int i = 0; i < p.m; ++i)
        for (int j = 0; j < p.n; ++j) w[size_t(j)] += p.A[size_t(i)][size_t(j)] * y[size_t(i)];
    double rowLeast = 0.0, columnMost = 0.0;
    for (int i = 0; i < p.m; ++i) {
        const double v = y[size_t(i)];
        if (v > 0.0) {
            ASSERT_TRUE(finite(p.rl[size_t(i)])) << label << " row " << i;
            rowLeast += v * p.rl[size_t(i)];
        } else if (v < 0.0) {
            ASSERT_TRUE(finite(p.ru[size_t(i)])) << label << " row " << i;
            rowLeast += v * p.ru[size_t(i)];
        }
    }
    for (int j = 0; j < p.n; ++j) {
        const double v = w[size_t(j)];
        EXPECT_NEAR(ray[size_t(p.m + j)], v, 1e-9 * (1.0 + ymax)) << label << " column part " << j;
        const double bound = v > 0.0 ? p.u[size_t(j)] : p.l[size_t(j)];
        if (!finite(bound)) {
            EXPECT_LE(std::fabs(v), 1e-9 * ymax) << label << " column " << j;
            continue;
        }
        columnMost += v * bound;
    }
    EXPECT_GT(rowLeast - columnMost, 1e-6 * ymax) << label;
}

// A feasible point x (1e-6) and a ray d: bounds and rows allow d, Qd = 0, cᵀd < 0 (all 1e-8
// relative to max |d|).
void expectRay(const DenseQp& p, const std::vector<double>& primal, const std::vector<double>& ray,
               const std::string& label) {
    ASSERT_EQ(primal.size(), size_t(p.n + p.m)) << label;
    ASSERT_EQ(ray.size(), size_t(p.n + p.m)) << label;
    const std::vector<double> x(primal.begin(), primal.begin() + p.n), d(ray.begin(), ray.begin() + p.n);
    double dmax = 0.0;
    for (double v : d) dmax = std::max(dmax, std::fabs(v));
    ASSERT_GT(dmax, 0.0) << label;
    const double e = 1e-8 * dmax;
    const std::vector<double> ax = rowTimes(p, x), ad = rowTimes(p, d);
    for (int j = 0; j < p.n; ++j) {
        EXPECT_GE(x[size_t(j)], p.l[size_t(j)] - 1e-6 * std::max(1.0, std::fabs(p.l[size_t(j)]))) << label << " x" << j;
        EXPECT_LE(x[size_t(j)], p.u[size_t(j)] + 1e-6 * std::max(1.0, std::fabs(p.u[size_t(j)]))) << label << " x" << j;
        if (finite(p.l[size_t(j)])) {
            EXPECT_GE(d[size_t(j)], -e) << label << " d" << j;
        }
        if (finite(p.u[size_t(j)])) {
            EXPECT_LE(d[size_t(j)], e) << label << " d" << j;
        }
        double qd = 0.0;
        for (int k = 0; k < p.n; ++k) qd += p.Q[size_t(j)][size_t(k)] * d[size_t(k)];
        EXPECT_LE(std::fabs(qd), e * 10.0) << label << " (Qd)" << j;
    }
    for (int i = 0; i < p.m; ++i) {
        EXPECT_GE(ax[size_t(i)], p.rl[size_t(i)] - 1e-6 * std::max(1.0, std::fabs(p.rl[size_t(i)]))) << label << " r" << i;
        EXPECT_LE(ax[size_t(i)], p.ru[size_t(i)] + 1e-6 * std::max(1.0, std::fabs(p.ru[size_t(i)]))) << label << " r" << i;
        if (finite(p.rl[size_t(i)])) {
            EXPECT_GE(ad[size_t(i)], -e * 10.0) << label << " (Ad)" << i;
        }
        if (finite(p.ru[size_t(i)])) {
            EXPECT_LE(ad[size_t(i)], e * 10.0) << label << " (Ad)" << i;
        }
    }
    double slope = 0.0, cmax = 0.0;
    for (int j = 0; j < p.n; ++j) {
        slope += p.c[size_t(j)] * d[size_t(j)];
        cmax = std::max(cmax, std::fabs(p.c[size_t(j)]));
    }
    EXPECT_LT(slope, -1e-6 * cmax * dmax) << label;
}

// The file's model in the minimisation form, read through the MPS reader.
DenseQp fromProblemData(const ProblemData& data) {
    DenseQp p;
    p.n = data.numColumns();
    p.m = data.numRows();
    p.maximise = data.maximise != 0;
    const int n = p.n;
    auto side = [](double v) { return std::fabs(v) > 1e100 ? (v > 0 ? kInf : -kInf) : v; };
    for (int j = 0; j < n; ++j) {
        p.c.push_back(data.objective()[j]);
        p.l.push_back(side(data.lower()[j]));
        p.u.push_back(side(data.upper()[j]));
    }
    for (int i = 0; i < p.m; ++i) {
        p.rl.push_back(side(data.lower()[n + i]));
        p.ru.push_back(side(data.upper()[n + i]));
    }
    p.A.assign(size_t(p.m), std::vector<double>(size_t(n), 0.0));
    for (int j = 0; j < n; ++j)
        for (int k = data.columnStarts()[j]; k < data.columnStarts()[j + 1]; ++k)
            p.A[size_t(data.rowIndices()[k])][size_t(j)] += data.values()[k];
    p.Q.assign(size_t(n), std::vector<double>(size_t(n), 0.0));
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&data))
        for (int j = 0; j < n; ++j)
            for (int k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k)
                p.Q[size_t(qp->quadRowIndices()[k])][size_t(j)] += qp->quadValues()[k];
    return p;
}

// ---- The generator ---------------------------------------------------------------------------

struct Generator {
    explicit Generator(unsigned seed) : rng(seed) {}
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
    std::mt19937 rng;
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
    return s;
}

// v minus its part along d.
void projectOut(std::vector<double>& v, const std::vector<double>& d) {
    const double f = dot(v, d) / dot(d, d);
    for (size_t k = 0; k < v.size(); ++k) v[k] -= f * d[k];
}

// Q = BᵀB for `rank` random rows of B, each row first freed of its part along every given d.
std::vector<std::vector<double>> semidefinite(Generator& g, int n, int rank, const std::vector<double>* d) {
    std::vector<std::vector<double>> q(size_t(n), std::vector<double>(size_t(n), 0.0));
    for (int r = 0; r < rank; ++r) {
        std::vector<double> b(static_cast<size_t>(n));
        for (double& v : b) v = g.uniform(-1.0, 1.0);
        if (d) projectOut(b, *d);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) q[size_t(i)][size_t(j)] += b[size_t(i)] * b[size_t(j)];
    }
    return q;
}

// Infeasible constraint sets of three kinds (two rows that exclude each other, a row the box
// cannot reach, an inconsistent equality system), with rows a random point meets besides.
DenseQp infeasibleQp(Generator& g, int kind) {
    DenseQp p;
    p.n = g.integer(3, 8);
    const int n = p.n;
    std::vector<double> point(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        point[size_t(j)] = g.uniform(0.5, 2.0);
        const int bounds = kind == 1 ? 1 : g.integer(0, 2);
        p.l.push_back(bounds == 2 ? -kInf : 0.0);
        p.u.push_back(bounds == 1 ? g.uniform(2.0, 4.0) : kInf);
        p.c.push_back(g.uniform(-3.0, 3.0));
    }
    auto addRow = [&](std::vector<double> a, double lo, double hi) {
        p.A.push_back(std::move(a));
        p.rl.push_back(lo);
        p.ru.push_back(hi);
    };
    std::vector<double> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        a[size_t(j)] = g.uniform(0.2, 1.5);
        b[size_t(j)] = g.uniform(-1.0, 1.0);
    }
    const double at = dot(a, point), bt = dot(b, point);
    if (kind == 0) {
        const double s = g.uniform(0.5, 3.0);
        std::vector<double> scaled(a);
        for (double& v : scaled) v *= s;
        addRow(a, at + 1.0, kInf);
        addRow(scaled, -kInf, s * (at - 0.5));
    } else if (kind == 1) {
        double reach = 0.0;
        for (int j = 0; j < n; ++j) reach += a[size_t(j)] * p.u[size_t(j)];
        addRow(a, reach + g.uniform(0.1, 2.0), kInf);
    } else {
        std::vector<double> sum(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) sum[size_t(j)] = a[size_t(j)] + b[size_t(j)];
        addRow(a, at, at);
        addRow(b, bt, bt);
        addRow(sum, at + bt + g.uniform(0.5, 2.0), at + bt + g.uniform(2.5, 4.0));
    }
    for (int extra = g.integer(0, 3); extra > 0; --extra) {
        std::vector<double> r(static_cast<size_t>(n));
        for (double& v : r) v = g.uniform(-1.0, 1.0);
        const double rt = dot(r, point);
        addRow(r, g.integer(0, 1) ? rt - 1.0 : -kInf, rt + 1.0);
    }
    p.m = int(p.A.size());
    p.Q = semidefinite(g, n, g.integer(1, n), nullptr);
    p.maximise = g.integer(0, 1) == 1;
    return p;
}

// A feasible point, a ray d that the bounds allow (column kinds: [l, inf) with d >= 0, free,
// boxed with d = 0, (-inf, u] with d <= 0), rows around the point that d keeps to (equality
// and ranged rows with a·d = 0, one-sided rows on the side d moves away from), Q = BᵀB with
// Bd = 0, and c with cᵀd = -1.
DenseQp unboundedQp(Generator& g) {
    DenseQp p;
    p.n = g.integer(4, 9);
    const int n = p.n;
    std::vector<double> point(static_cast<size_t>(n)), d(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        const int kind = j == 0 ? g.integer(0, 1) : g.integer(0, 3);
        const double l = g.uniform(-2.0, 1.0);
        point[size_t(j)] = l + g.uniform(0.2, 1.5);
        switch (kind) {
            case 0: p.l.push_back(l); p.u.push_back(kInf); d[size_t(j)] = g.uniform(0.2, 1.0); break;
            case 1: p.l.push_back(-kInf); p.u.push_back(kInf); d[size_t(j)] = g.uniform(-1.0, 1.0); break;
            case 2: p.l.push_back(l); p.u.push_back(l + 2.0); break;
            default: p.l.push_back(-kInf); p.u.push_back(point[size_t(j)] + 0.5); d[size_t(j)] = -g.uniform(0.0, 1.0); break;
        }
    }
    for (int rows = g.integer(2, 6); rows > 0; --rows) {
        std::vector<double> a(static_cast<size_t>(n));
        for (double& v : a) v = g.uniform(-1.0, 1.0);
        const int kind = g.integer(0, 3);
        if (kind == 0 || kind == 3) projectOut(a, d);
        if (kind == 1 && dot(a, d) < 0.0)
            for (double& v : a) v = -v;
        if (kind == 2 && dot(a, d) > 0.0)
            for (double& v : a) v = -v;
        const double at = dot(a, point), s = g.uniform(0.1, 1.0);
        p.A.push_back(a);
        p.rl.push_back(kind == 0 ? at : kind == 2 ? -kInf : at - s);
        p.ru.push_back(kind == 0 ? at : kind == 1 ? kInf : at + s);
    }
    p.m = int(p.A.size());
    p.c.resize(size_t(n));
    for (double& v : p.c) v = g.uniform(-2.0, 2.0);
    const double f = (dot(p.c, d) + 1.0) / dot(d, d);
    for (int j = 0; j < n; ++j) p.c[size_t(j)] -= f * d[size_t(j)];
    p.Q = semidefinite(g, n, g.integer(1, n - 1), &d);
    p.maximise = g.integer(0, 1) == 1;
    return p;
}

// Free MPS text of the model as its user states it (a maximised model with c and Q negated).
void writeMps(const DenseQp& p, const std::string& path) {
    std::ofstream out(path);
    const double s = p.maximise ? -1.0 : 1.0;
    char buffer[128];
    auto num = [&](double v) {
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        return std::string(buffer);
    };
    out << "NAME generated\n";
    if (p.maximise) out << "OBJSENSE\n    MAX\n";
    out << "ROWS\n N obj\n";
    for (int i = 0; i < p.m; ++i) {
        const bool lo = finite(p.rl[size_t(i)]), hi = finite(p.ru[size_t(i)]);
        out << ' ' << (lo && hi && p.rl[size_t(i)] == p.ru[size_t(i)] ? 'E' : lo ? 'G' : hi ? 'L' : 'N') << " r" << i << '\n';
    }
    out << "COLUMNS\n";
    for (int j = 0; j < p.n; ++j) {
        out << "    x" << j << " obj " << num(s * p.c[size_t(j)]) << '\n';
        for (int i = 0; i < p.m; ++i)
            if (p.A[size_t(i)][size_t(j)] != 0.0) out << "    x" << j << " r" << i << ' ' << num(p.A[size_t(i)][size_t(j)]) << '\n';
    }
    out << "RHS\n";
    for (int i = 0; i < p.m; ++i) {
        const bool lo = finite(p.rl[size_t(i)]), hi = finite(p.ru[size_t(i)]);
        if (lo || hi) out << "    rhs r" << i << ' ' << num(lo ? p.rl[size_t(i)] : p.ru[size_t(i)]) << '\n';
    }
    out << "RANGES\n";
    for (int i = 0; i < p.m; ++i)
        if (finite(p.rl[size_t(i)]) && finite(p.ru[size_t(i)]) && p.rl[size_t(i)] != p.ru[size_t(i)])
            out << "    rng r" << i << ' ' << num(p.ru[size_t(i)] - p.rl[size_t(i)]) << '\n';
    out << "BOUNDS\n";
    for (int j = 0; j < p.n; ++j) {
        const bool lo = finite(p.l[size_t(j)]), hi = finite(p.u[size_t(j)]);
        if (!lo && !hi) out << " FR bnd x" << j << '\n';
        if (!lo && hi) out << " MI bnd x" << j << '\n';
        if (lo && p.l[size_t(j)] != 0.0) out << " LO bnd x" << j << ' ' << num(p.l[size_t(j)]) << '\n';
        if (hi) out << " UP bnd x" << j << ' ' << num(p.u[size_t(j)]) << '\n';
    }
    out << "QUADOBJ\n";
    for (int j = 0; j < p.n; ++j)
        for (int i = j; i < p.n; ++i)
            if (p.Q[size_t(i)][size_t(j)] != 0.0) out << "    x" << j << " x" << i << ' ' << num(s * p.Q[size_t(i)][size_t(j)]) << '\n';
    out << "ENDATA\n";
}

// ---- The solves ------------------------------------------------------------------------------

// Solves the file with the given "Method" (-1 leaves the default) and checks the status and
// the certificate on `model`.
void solveAndCheck(const std::string& path, const DenseQp& model, int method, int expected, const std::string& label) {
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* handle = nullptr;
    ASSERT_EQ(Tvx_createMdl(&handle), 0);
    Tvx_setLogToConsole(handle, 0);
    ASSERT_EQ(Tvx_readProb(handle, path.c_str()), 0) << label;
    if (method >= 0) {
        ASSERT_EQ(Tvx_setIntParam(handle, "Method", method), 0);
    }
    Tvx_solveProb(handle);
    const int status = Tvx_getStatus(handle);
    EXPECT_EQ(status, expected) << label;
    const ModelResult* result = toModel(handle)->result.get();
    if (status == expected && result) {
        // Measured twice: by this test's reading of the dense model, and by the checker that
        // proves the claim with outward-rounded sums on the problem data.
        const certcheck::Model data = certcheck::fromProblemData(*toModel(handle)->problem);
        if (expected == ModelStatus::Infeasible) {
            ASSERT_TRUE(result->dualRay) << label;
            expectFarkas(model, *result->dualRay, label);
            const certcheck::Verdict v = certcheck::provesInfeasible(data, *result->dualRay, 1e-6);
            EXPECT_TRUE(v.holds) << label << ": " << v.why;
        } else {
            ASSERT_TRUE(result->primalRay) << label;
            expectRay(model, result->primal, *result->primalRay, label);
            const certcheck::Verdict v = certcheck::provesUnbounded(data, result->primal, *result->primalRay, 1e-6);
            EXPECT_TRUE(v.holds) << label << ": " << v.why;
        }
    }
    Tvx_freeMdl(&handle);
}

TEST(QpVerdictTest, GeneratedModelsWithoutOptimumEndWithTheirCertifiedStatus) {
    const ProcessScratchDir scratch("tarvex-qp-verdict-");
    Generator g(20261229u);
    for (int k = 0; k < 20; ++k) {
        const bool infeasible = k % 2 == 0;
        const DenseQp model = infeasible ? infeasibleQp(g, (k / 2) % 3) : unboundedQp(g);
        const std::string path = (scratch.path() / ("qp" + std::to_string(k) + ".mps")).string();
        writeMps(model, path);
        const int expected = infeasible ? ModelStatus::Infeasible : ModelStatus::Unbounded;
        for (int method : {-1, 2})
            solveAndCheck(path, model, method, expected,
                          "model " + std::to_string(k) + (model.maximise ? " (max)" : "") + " Method " +
                              std::to_string(method));
    }
}

// The two files of the reports: a small infeasible QP that the interior point alone ran to its
// iteration limit, and a maximised unbounded one (its rays were judged in the wrong sense).
TEST(QpVerdictTest, ReportedFilesEndInfeasibleAndUnbounded) {
    const std::filesystem::path cases = TARVEX_TEST_DATA;  // qp-unbounded.mps stored compressed
    const struct {
        const char* file;
        int status;
    } files[] = {{"qp-infeasible-small.mps", ModelStatus::Infeasible}, {"qp-unbounded.mps.gz", ModelStatus::Unbounded}};
    const ProcessScratchDir scratch("tarvex-qp-verdict-files-");
    for (const auto& f : files) {
        const std::string source = (cases / f.file).string();
        const bool compressed = source.ends_with(".gz");
        const std::string path = (scratch.path() / (compressed ? std::filesystem::path(f.file).stem() : f.file)).string();
        Tarvo::iotest::writeText(path, compressed ? Tarvo::iotest::readGzip(source) : Tarvo::iotest::readText(source));
        const std::unique_ptr<ProblemData> data = readMpsProblemData(path);
        ASSERT_TRUE(data);
        const DenseQp model = fromProblemData(*data);
        for (int method : {-1, 2}) solveAndCheck(path, model, method, f.status, std::string(f.file) + " Method " + std::to_string(method));
    }
}

}  // namespace
