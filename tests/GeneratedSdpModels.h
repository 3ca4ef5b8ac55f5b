#pragma once
// Small seeded semidefinite programs in SDPA sparse form whose answers are known by
// construction, not from a solver. The file's problem is max <C, X> subject to <A_i, X> = a_i,
// X block-diagonal and semidefinite (a diagonal block: non-negative entries); its dual is
// min aᵀy subject to Σ y_i A_i - C = Z semidefinite.
// - Optimal: a complementary pair X* = Q diag(λ, 0) Qᵀ and Z* = Q diag(0, ω) Qᵀ (strictly
//   complementary, ranks drawn per block), y* drawn, C := Σ y*_i A_i - Z*, a := A(X*); the
//   optimum is aᵀy* = <C, X*> (weak duality with Z*). The constraint matrices are shaped so that
//   both sides have strictly feasible points, or so that the dual has none (plantOptimal).
//   Dependent models add constraints that are combinations of others (with the combined
//   right-hand side).
// - Infeasible: multipliers ȳ with Σ ȳ_i A_i = P semidefinite and aᵀȳ = -1 (a Farkas
//   certificate: no X ⪰ 0 has A(X) = a); P positive definite makes the dual strictly feasible.
// - Unbounded: a strictly feasible X0 and a ray D ⪰ 0 with A(D) = 0 and <C, D> = 1.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sdpmodels {

enum class Planted { Optimal, Infeasible, Unbounded };

// A block-diagonal symmetric matrix: per block a dense order x order array by columns (a
// diagonal block uses its diagonal only).
struct BlockMatrix {
    std::vector<std::vector<double>> blocks;
};

struct GeneratedSdp {
    std::string name;
    Planted planted = Planted::Optimal;
    std::vector<int> structure;  // SDPA block structure: n for a dense block, -n for a diagonal one
    std::vector<double> rhs;     // a
    BlockMatrix cost;            // C
    std::vector<BlockMatrix> constraints;  // A_1 .. A_m
    double optimum = 0.0;        // Optimal: max <C, X>
    double optimumCheck = 0.0;   // Optimal: <C, X*>, which equals aᵀy* up to rounding
    std::vector<double> multipliers;  // Infeasible: ȳ
    BlockMatrix point, ray;           // Unbounded: X0 and D

    int order(size_t k) const { return std::abs(structure[k]); }
    bool diagonal(size_t k) const { return structure[k] < 0; }

    // The model as an SDPA sparse file (upper triangles, values written to round-trip).
    std::string sdpa() const {
        std::string out = "\"" + name + "\"\n" + std::to_string(constraints.size()) + "\n" +
                          std::to_string(structure.size()) + "\n";
        for (size_t k = 0; k < structure.size(); ++k) out += (k ? " " : "") + std::to_string(structure[k]);
        out += "\n";
        for (size_t i = 0; i < rhs.size(); ++i) out += (i ? " " : "") + number(rhs[i]);
        out += "\n";
        writeMatrix(out, 0, cost);
        for (size_t i = 0; i < constraints.size(); ++i) writeMatrix(out, int(i + 1), constraints[i]);
        return out;
    }

private:
    static std::string number(double v) {
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, r.ptr);
    }
    void writeMatrix(std::string& out, int index, const BlockMatrix& M) const {
        for (size_t k = 0; k < structure.size(); ++k) {
            const int n = order(k);
            for (int i = 0; i < n; ++i)
                for (int j = i; j < (diagonal(k) ? i + 1 : n); ++j) {
                    const double v = M.blocks[k][size_t(i + j * n)];
                    if (v != 0.0)
                        out += std::to_string(index) + " " + std::to_string(k + 1) + " " + std::to_string(i + 1) +
                               " " + std::to_string(j + 1) + " " + number(v) + "\n";
                }
        }
    }
};

namespace detail {

// Uniform numbers from the raw 32-bit Mersenne twister (its output is fixed by the standard;
// the distributions are not).
class Rng {
public:
    explicit Rng(uint32_t seed) : g_(seed) {}
    double uniform(double lo, double hi) { return lo + (hi - lo) * (double(g_()) / 4294967296.0); }
    int integer(int lo, int hi) { return lo + int(g_() % uint32_t(hi - lo + 1)); }  // lo..hi

private:
    std::mt19937 g_;
};

inline BlockMatrix zeros(const std::vector<int>& structure) {
    BlockMatrix M;
    for (int s : structure) M.blocks.emplace_back(size_t(std::abs(s)) * size_t(std::abs(s)), 0.0);
    return M;
}

inline double dot(const BlockMatrix& A, const BlockMatrix& B) {
    double s = 0.0;
    for (size_t k = 0; k < A.blocks.size(); ++k)
        for (size_t e = 0; e < A.blocks[k].size(); ++e) s += A.blocks[k][e] * B.blocks[k][e];
    return s;
}

inline void axpy(double a, const BlockMatrix& X, BlockMatrix& Y) {
    for (size_t k = 0; k < X.blocks.size(); ++k)
        for (size_t e = 0; e < X.blocks[k].size(); ++e) Y.blocks[k][e] += a * X.blocks[k][e];
}

// An orthogonal n x n matrix by columns (modified Gram-Schmidt on uniform entries).
inline std::vector<double> orthogonal(int n, Rng& rng) {
    std::vector<double> Q(size_t(n) * size_t(n));
    for (double& q : Q) q = rng.uniform(-1.0, 1.0);
    for (int j = 0; j < n; ++j) {
        double* qj = &Q[size_t(j) * size_t(n)];
        for (int l = 0; l < j; ++l) {
            const double* ql = &Q[size_t(l) * size_t(n)];
            double d = 0.0;
            for (int i = 0; i < n; ++i) d += ql[i] * qj[i];
            for (int i = 0; i < n; ++i) qj[i] -= d * ql[i];
        }
        double norm = 0.0;
        for (int i = 0; i < n; ++i) norm += qj[i] * qj[i];
        norm = std::sqrt(norm);
        for (int i = 0; i < n; ++i) qj[i] /= norm;
    }
    return Q;
}

// Q diag(d) Qᵀ into a dense block.
inline void spectral(int n, const std::vector<double>& Q, const std::vector<double>& d, std::vector<double>& out) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int l = 0; l < n; ++l) s += Q[size_t(i + l * n)] * d[size_t(l)] * Q[size_t(j + l * n)];
            out[size_t(i + j * n)] = s;
        }
}

// Semidefinite matrices with the spectra drawn by `spectrum` (eigenvalue index, order) per
// block: Q diag(d) Qᵀ for a dense block, diag(d) in a random order for a diagonal one.
template <class Spectrum>
BlockMatrix semidefinite(const std::vector<int>& structure, Rng& rng, Spectrum spectrum,
                         std::vector<std::vector<double>>* bases = nullptr) {
    BlockMatrix M = zeros(structure);
    for (size_t k = 0; k < structure.size(); ++k) {
        const int n = std::abs(structure[k]);
        std::vector<double> d(static_cast<size_t>(n));
        for (int l = 0; l < n; ++l) d[size_t(l)] = spectrum(k, l, n);
        std::vector<double> Q;
        if (structure[k] > 0) {
            Q = orthogonal(n, rng);
        } else {
            // A permutation matrix: the diagonal in a random order.
            std::vector<int> p(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) p[size_t(i)] = i;
            for (int i = n - 1; i > 0; --i) std::swap(p[size_t(i)], p[size_t(rng.integer(0, i))]);
            Q.assign(size_t(n) * size_t(n), 0.0);
            for (int l = 0; l < n; ++l) Q[size_t(p[size_t(l)] + l * n)] = 1.0;
        }
        spectral(n, Q, d, M.blocks[k]);
        if (bases) bases->push_back(Q);
    }
    return M;
}

// A sparse symmetric matrix: each entry of the upper triangles (the diagonal of a diagonal
// block) present with the given density, uniform in [-1, 1]; at least one entry.
inline BlockMatrix sparseSymmetric(const std::vector<int>& structure, double density, Rng& rng) {
    BlockMatrix M = zeros(structure);
    bool any = false;
    for (size_t k = 0; k < structure.size(); ++k) {
        const int n = std::abs(structure[k]);
        for (int j = 0; j < n; ++j)
            for (int i = structure[k] < 0 ? j : 0; i <= j; ++i)
                if (rng.uniform(0.0, 1.0) < density) {
                    const double v = rng.uniform(-1.0, 1.0);
                    M.blocks[k][size_t(i + j * n)] = M.blocks[k][size_t(j + i * n)] = v;
                    any = true;
                }
    }
    if (!any) {
        const size_t k = size_t(rng.integer(0, int(structure.size()) - 1));
        const int n = std::abs(structure[k]), i = rng.integer(0, n - 1);
        M.blocks[k][size_t(i + i * n)] = rng.uniform(0.5, 1.0);
    }
    return M;
}

// Makes <M, W> = 0 by changing the entry of M's pattern where W is largest (both triangles of
// an off-diagonal pair, which counts twice).
inline void makeOrthogonal(BlockMatrix& M, const BlockMatrix& W) {
    const double excess = dot(M, W);
    size_t bestK = 0;
    int bestI = -1, bestJ = -1;
    double bestWeight = 0.0;
    for (size_t k = 0; k < M.blocks.size(); ++k) {
        const int n = int(std::lround(std::sqrt(double(M.blocks[k].size()))));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) {
                if (M.blocks[k][size_t(i + j * n)] == 0.0) continue;
                const double weight = (i == j ? 1.0 : 2.0) * std::fabs(W.blocks[k][size_t(i + j * n)]);
                if (weight > bestWeight) {
                    bestWeight = weight;
                    bestK = k;
                    bestI = i;
                    bestJ = j;
                }
            }
    }
    if (bestI < 0) return;  // W vanishes on M's pattern: orthogonal already
    const int n = int(std::lround(std::sqrt(double(M.blocks[bestK].size()))));
    const double w = W.blocks[bestK][size_t(bestI + bestJ * n)];
    const double change = -excess / ((bestI == bestJ ? 1.0 : 2.0) * w);
    M.blocks[bestK][size_t(bestI + bestJ * n)] += change;
    if (bestI != bestJ) M.blocks[bestK][size_t(bestJ + bestI * n)] += change;
}

inline BlockMatrix scaledIdentity(const std::vector<int>& structure, double s) {
    BlockMatrix M = zeros(structure);
    for (size_t k = 0; k < structure.size(); ++k) {
        const int n = std::abs(structure[k]);
        for (int i = 0; i < n; ++i) M.blocks[k][size_t(i + i * n)] = s;
    }
    return M;
}

}  // namespace detail

// The interior points an optimal model has.
enum class Interior {
    Both,            // a strictly feasible primal-dual pair
    NoDualInterior,  // X* + tR is optimal for every t >= 0 with R ⪰ 0, A(R) = 0, <C, R> = 0
};

// An optimal model with `m` independent constraints and `dependent` more that combine two or
// three of them. Every block's X* has a rank r drawn in 1 .. n - 1 and eigenvalues 10^u with u
// uniform in [-1, 2]; Z* has eigenvalues 10^u with u uniform in [-1, 1].
// Both: with V = Q diag(0, ν) Qᵀ on Z*'s eigenvectors and U = Q diag(μ, 0) Qᵀ on X*'s, every
// A_i is orthogonal to V (one entry changed), so X0 = X* + V is feasible, and U = Σ u_i A_i (one
// constraint is solved for), so Z0 = Z* + U = Σ (y* + u)_i A_i - C; X0 and Z0 are definite.
// NoDualInterior: every A_i is projected orthogonal to V and to R = Q diag(ρ, 0) Qᵀ, so X* + V
// + R is a strictly feasible point, while every dual feasible Z has <Z, R> = -<C, R> = 0 and is
// singular (the shape of sdp-small-stall).
inline GeneratedSdp plantOptimal(const std::string& name, uint32_t seed, const std::vector<int>& structure, int m,
                                 int dependent = 0, Interior interior = Interior::Both) {
    using namespace detail;
    Rng rng(seed);
    GeneratedSdp g;
    g.name = name;
    g.structure = structure;
    std::vector<int> ranks;
    for (int s : structure) ranks.push_back(rng.integer(1, std::abs(s) - 1));
    // X* and Z* share their eigenvectors: X* on the first `rank` of them, Z* on the rest; so do
    // U and R (on X*'s) and V (on Z*'s).
    std::vector<std::vector<double>> lambda, omega, nu, mu, rho;
    for (size_t k = 0; k < structure.size(); ++k) {
        const size_t n = size_t(std::abs(structure[k]));
        for (auto* v : {&lambda, &omega, &nu, &mu, &rho}) v->emplace_back(n, 0.0);
        for (size_t l = 0; l < n; ++l) {
            if (int(l) < ranks[k]) {
                lambda[k][l] = std::pow(10.0, rng.uniform(-1.0, 2.0));
                mu[k][l] = rng.uniform(0.5, 2.0);
                rho[k][l] = rng.uniform(0.5, 2.0);
            } else {
                omega[k][l] = std::pow(10.0, rng.uniform(-1.0, 1.0));
                nu[k][l] = std::pow(10.0, rng.uniform(-0.3, 0.3));
            }
        }
    }
    std::vector<std::vector<double>> bases;
    const BlockMatrix X = semidefinite(structure, rng, [&](size_t k, int l, int) { return lambda[k][size_t(l)]; },
                                       &bases);
    BlockMatrix Z = zeros(structure), V = zeros(structure), U = zeros(structure), R = zeros(structure);
    for (size_t k = 0; k < structure.size(); ++k) {
        const int n = std::abs(structure[k]);
        spectral(n, bases[k], omega[k], Z.blocks[k]);
        spectral(n, bases[k], nu[k], V.blocks[k]);
        spectral(n, bases[k], mu[k], U.blocks[k]);
        spectral(n, bases[k], rho[k], R.blocks[k]);
    }
    g.constraints.resize(static_cast<size_t>(m));
    if (interior == Interior::NoDualInterior) {
        for (BlockMatrix& A : g.constraints) {
            A = sparseSymmetric(structure, 0.5, rng);
            axpy(-dot(A, V) / dot(V, V), V, A);
            axpy(-dot(A, R) / dot(R, R), R, A);
        }
    } else {
        std::vector<double> u(static_cast<size_t>(m));
        for (double& v : u) v = rng.uniform(-1.0, 1.0);
        const int pivot = rng.integer(0, m - 1);
        u[size_t(pivot)] = rng.uniform(0.5, 1.0);
        BlockMatrix A = U;
        for (int i = 0; i < m; ++i) {
            if (i == pivot) continue;
            g.constraints[size_t(i)] = sparseSymmetric(structure, 0.5, rng);
            makeOrthogonal(g.constraints[size_t(i)], V);
            axpy(-u[size_t(i)], g.constraints[size_t(i)], A);
        }
        for (auto& b : A.blocks)
            for (double& v : b) v /= u[size_t(pivot)];
        g.constraints[size_t(pivot)] = A;
    }
    for (int d = 0; d < dependent; ++d) {
        BlockMatrix D = zeros(structure);
        const int terms = rng.integer(2, 3);
        for (int t = 0; t < terms; ++t)
            axpy(rng.uniform(0.5, 1.5) * (t % 2 ? -1.0 : 1.0), g.constraints[size_t(rng.integer(0, m - 1))], D);
        g.constraints.insert(g.constraints.begin() + rng.integer(0, int(g.constraints.size())), D);
    }
    std::vector<double> y(g.constraints.size());
    for (double& v : y) v = rng.uniform(-1.0, 1.0);
    g.cost = zeros(structure);
    axpy(-1.0, Z, g.cost);
    for (size_t i = 0; i < g.constraints.size(); ++i) axpy(y[i], g.constraints[i], g.cost);
    for (size_t i = 0; i < g.constraints.size(); ++i) {
        g.rhs.push_back(dot(g.constraints[i], X));
        g.optimum += g.rhs.back() * y[i];
    }
    g.optimumCheck = dot(g.cost, X);
    return g;
}

// A primal infeasible model: ȳ with Σ ȳ_i A_i = P (positive definite, or semidefinite of a
// lower rank when `rankDeficient`) and aᵀȳ = -1.
inline GeneratedSdp plantInfeasible(const std::string& name, uint32_t seed, const std::vector<int>& structure, int m,
                                    bool rankDeficient = false) {
    using namespace detail;
    Rng rng(seed);
    GeneratedSdp g;
    g.name = name;
    g.planted = Planted::Infeasible;
    g.structure = structure;
    g.multipliers.resize(size_t(m));
    for (double& v : g.multipliers) v = rng.uniform(-1.0, 1.0);
    const int pivot = rng.integer(0, m - 1);
    g.multipliers[size_t(pivot)] = rng.uniform(0.5, 1.0);
    const BlockMatrix P = semidefinite(structure, rng, [&](size_t, int l, int) {
        return rankDeficient && l == 0 ? 0.0 : rng.uniform(0.5, 2.0);
    });
    BlockMatrix rest = zeros(structure);
    g.constraints.resize(size_t(m));
    for (int i = 0; i < m; ++i) {
        if (i == pivot) continue;
        g.constraints[size_t(i)] = sparseSymmetric(structure, 0.5, rng);
        axpy(g.multipliers[size_t(i)], g.constraints[size_t(i)], rest);
    }
    BlockMatrix A = P;
    axpy(-1.0, rest, A);
    for (auto& b : A.blocks)
        for (double& v : b) v /= g.multipliers[size_t(pivot)];
    g.constraints[size_t(pivot)] = A;
    g.rhs.resize(size_t(m));
    double ay = 0.0;
    for (int i = 0; i < m; ++i) {
        g.rhs[size_t(i)] = rng.uniform(-1.0, 1.0);
        ay += g.rhs[size_t(i)] * g.multipliers[size_t(i)];
    }
    g.rhs[size_t(pivot)] += (-1.0 - ay) / g.multipliers[size_t(pivot)];
    g.cost = sparseSymmetric(structure, 0.5, rng);
    return g;
}

// An unbounded model: X0 positive definite with A(X0) = a, and D ⪰ 0 (positive definite, or of
// a lower rank when `rankDeficient`) with A(D) = 0 and <C, D> = 1.
inline GeneratedSdp plantUnbounded(const std::string& name, uint32_t seed, const std::vector<int>& structure, int m,
                                   bool rankDeficient = false) {
    using namespace detail;
    Rng rng(seed);
    GeneratedSdp g;
    g.name = name;
    g.planted = Planted::Unbounded;
    g.structure = structure;
    g.ray = semidefinite(structure, rng, [&](size_t, int l, int) {
        return rankDeficient && l == 0 ? 0.0 : rng.uniform(0.5, 2.0);
    });
    g.point = semidefinite(structure, rng, [&](size_t, int, int) { return rng.uniform(0.5, 3.0); });
    for (int i = 0; i < m; ++i) {
        BlockMatrix A = sparseSymmetric(structure, 0.5, rng);
        makeOrthogonal(A, g.ray);
        g.rhs.push_back(dot(A, g.point));
        g.constraints.push_back(A);
    }
    g.cost = sparseSymmetric(structure, 0.5, rng);
    // <C, D> = 1 by the diagonal entry where D is largest.
    size_t bestK = 0;
    int bestI = 0;
    for (size_t k = 0; k < structure.size(); ++k)
        for (int i = 0, n = std::abs(structure[k]); i < n; ++i)
            if (g.ray.blocks[k][size_t(i + i * n)] >
                g.ray.blocks[bestK][size_t(bestI + bestI * std::abs(structure[bestK]))]) {
                bestK = k;
                bestI = i;
            }
    const int n = std::abs(structure[bestK]);
    g.cost.blocks[bestK][size_t(bestI + bestI * n)] +=
        (1.0 - dot(g.cost, g.ray)) / g.ray.blocks[bestK][size_t(bestI + bestI * n)];
    return g;
}

}  // namespace sdpmodels
