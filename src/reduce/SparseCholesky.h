#pragma once
// The sparse factorisations of the conic reductions (CXSparse): the Cholesky factor of a
// symmetric positive definite matrix with the AMD ordering of A + A', its solve, the
// definiteness test built on it, and the minimum-norm (or least-squares) solve of a
// rectangular system by sparse QR. Failures are reported by result, never thrown, except
// std::bad_alloc for the library's own containers.
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo {

class DokMatrix;

class SparseCholesky {
public:
    // What factorize reports.
    enum Status { Done = 0, AnalysisFailed = 1, FactorFailed = 2 };

    SparseCholesky();
    ~SparseCholesky();
    SparseCholesky(const SparseCholesky&) = delete;
    SparseCholesky& operator=(const SparseCholesky&) = delete;

    // Factorises the square matrix m (its upper triangle is read) shifted by shift·I:
    // symbolic analysis (cs_schol, ordering 1), then the numeric factor (cs_chol, which fails
    // on a pivot <= 0). An earlier factor is dropped first; a 0 x 0 matrix is factored.
    Status factorize(const DokMatrix& m, double shift = 0.0);
    bool factored() const { return factored_; }
    int32_t order() const { return order_; }
    // x := M^-1 x in the order of CSparse's Cholesky solve (permute, L, L', permute back);
    // x has order() entries.
    void solve(double* x) const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    bool factored_ = false;
    int32_t order_ = 0;
};

// True when sign·m - margin·I has a sparse Cholesky factor (m square and symmetric). A
// matrix with one row is judged by the sign of its stored value instead; a 0 x 0 matrix is
// definite.
bool isSparseDefinite(const DokMatrix& m, double margin, bool positive);

// Solves a x = b of the rows x cols matrix a with cs_qrsol (ordering 2): the minimum-norm
// solution when rows < cols, else least squares. b holds max(rows, cols) entries (the right
// side, then anything) and receives x in its first cols entries. False when CSparse fails.
bool minimumNormSolve(const DokMatrix& a, std::vector<double>& b);

}  // namespace Tarvo
