#pragma once
// The members of the three model kinds that the framework reads: the linear model (cost and
// constraint matrix), the quadratic model (Q) and the conic model (orthant end, cones and
// marks). The kinds' transformations and set-up operations are theirs; what is defined here
// is the data the iterate informations, the approach choice and the cone counts work on.
#include <cstdint>

#include "ipm/model/TvxIpsModel.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsModelConicUnit = "src/Ips/Model/TvxIpsModelConic";

class TvxIpsModelLinear : public TvxIpsModel {
public:
    TvxIpsModelLinear(int32_t kind, TvxIpsModelHolder* holder, int32_t clockKind)
        : TvxIpsModel(kind, holder, clockKind) {}

    // ‖c‖₂ for flag 0, else ‖c‖∞; each computed once per load (0 for n = 0).
    double costNorm(int32_t flag);
    // The largest magnitude among the entries of A, computed once per load.
    double matrixNormInf();
    // Forgets the cached norms of this kind and of the base.
    void clearLinearNorms();
    // y = alpha A x + beta y and y = alpha Aᵀ x + beta y through the row-wise copies when
    // the kind built them, else through A by columns.
    void multiplyA(double alpha, const double* x, double beta, double* y) const;
    void multiplyAt(double alpha, const double* x, double beta, double* y) const;

    double* c = nullptr;           // cost, n entries, internal column order
    TvxMatCmp* matrix = nullptr;   // A, m x n, by columns
    // A by rows (m x n) and by columns as rows of Aᵀ (n x m): values, column indices, row
    // starts, zero-based.
    double* rowValues = nullptr;
    int32_t* rowIndices = nullptr;
    int32_t* rowStarts = nullptr;
    double* transValues = nullptr;
    int32_t* transIndices = nullptr;
    int32_t* transStarts = nullptr;

private:
    double costNorm_[2] = {0.0, 0.0};
    int32_t costNormSet_[2] = {0, 0};
    double matrixNormInf_ = 0.0;
    int32_t matrixNormInfSet_ = 0;
};

class TvxIpsModelQuadratic : public TvxIpsModelLinear {
public:
    TvxIpsModelQuadratic(TvxIpsModelHolder* holder, int32_t clockKind)
        : TvxIpsModelLinear(kIpsModelQuadratic, holder, clockKind) {}

    // 1 when no sparse Q is held (Q is the diagonal qDiagonal).
    int hasNoQuadraticMatrix() const { return qColStarts == nullptr ? 1 : 0; }

    // Q's lower triangle by columns (zero-based), absent when Q is diagonal.
    double* qValues = nullptr;
    int32_t* qRowIndices = nullptr;
    int32_t* qColStarts = nullptr;
    double* qDiagonal = nullptr;  // n diagonal entries of Q
};

class TvxIpsModelConic : public TvxIpsModelLinear {
public:
    TvxIpsModelConic(TvxIpsModelHolder* holder, int32_t clockKind)
        : TvxIpsModelLinear(kIpsModelConic, holder, clockKind) {}

    // 1 when variable j is left out under filter kind k (0..7; another kind is
    // TvxFatalError -1).
    int isVarFiltered(int32_t j, int32_t k) const;
    // Members of quadratic / rotated quadratic cone i not left out under k (k = 0: the stored
    // size).
    int32_t quadConeSize(int32_t i, int32_t k) const;
    int32_t roQuadConeSize(int32_t i, int32_t k) const;

    int32_t orthantEnd = 0;  // E: columns nfree..E-1 are ordinary, E..n-1 cone members
    int32_t quadConeCount = 0;
    int32_t* quadConeFirst = nullptr;
    int32_t* quadConeSizes = nullptr;
    int32_t rotConeCount = 0;
    int32_t* rotConeFirst = nullptr;
    int32_t* rotConeSizes = nullptr;
    // Per-column marks (an absent array reads as all 0): singleton column, member of a cone
    // treated as dense, dense column.
    int32_t* singletonMark = nullptr;
    int32_t* denseConeMark = nullptr;
    int32_t* denseColumnMark = nullptr;

private:
    int32_t countMembers(int32_t first, int32_t size, int32_t k) const;
};

}  // namespace Tarvo
