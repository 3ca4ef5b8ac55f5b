#pragma once
// The part shared by the augmented systems (indefinite, approach 0, and quasi-definite,
// approach 2): the matrix of order n + m that holds the lower triangle of
//   [ -(Q + D)   Aᵀ ]
//   [     A      E  ]
// by columns, and the position arrays through which every forming writes new values into
// the pattern fixed at set-up.
#include <cstdint>

#include "ipm/model/TvxIpsLinSys.h"

namespace Tarvo {

class TvxMatCmp;
class TvxIpsModelLinear;

class TvxIpsLinSysAugmented : public TvxIpsLinSys {
public:
    // Creates the empty matrix (TvxFatalError with the failing code, the back end released).
    TvxIpsLinSysAugmented(TvxIpsLinSysHolder* holder, int32_t approach, int32_t kind, const char* unit);
    ~TvxIpsLinSysAugmented() override;

    int hasFree() override { return 1; }
    // Destroys the matrix. 0.
    int free(TvxIpsContext* ctx) override;
    int hasResetHook() override { return 1; }
    // Clears the matrix (the object stays), frees the positions, dimensions 0. 0.
    int resetHook(TvxIpsContext* ctx) override;
    int hasPrintMatrix() override { return 1; }
    int printMatrix(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) override { return 0; }
    int hasAnalyze() override { return 1; }
    // The back end's analysis with the kept ordering, which is freed once used. 0 or a code.
    int analyze(TvxIpsContext* ctx, int32_t* status) override;

    // Builds the pattern for the loaded model: column j < n holds Q's column j (or only its
    // diagonal) then A's column j shifted by n; column n + k its diagonal when dualDiagonal.
    // Writes -Q (or -Qdiag on the diagonal) and A; every other value 0. 0, -2 when memory is
    // short, or the resize's code; a conic model, a Q not by columns or a non-empty Q column
    // that does not start with its diagonal is TvxFatalError -1.
    int buildPattern(TvxIpsContext* ctx, bool dualDiagonal);
    // Writes A into the constraint positions, column j times s[j] (s null: unscaled).
    void writeConstraints(const TvxIpsModelLinear& model, const double* s);

    TvxMatCmp* augmentedMatrix = nullptr;
    int32_t primalDim = 0;
    int32_t quadEntryCount = 0;
    int32_t constraintEntryCount = 0;
    int32_t dualDim = 0;
    int32_t* diagPositions = nullptr;
    int32_t* quadPositions = nullptr;
    int32_t* constraintPositions = nullptr;
    int32_t* dualDiagPositions = nullptr;

protected:
    void freePositions();

private:
    const char* unit_;
};

}  // namespace Tarvo
