#pragma once
// Block-matrix operations of the semidefinite solvers on the model's block record: copying,
// conversion between dense and packed triangles, clearing the strictly lower triangle, and
// the inverse of a block-diagonal triangular factor. Dense blocks are handled by one OpenMP
// region each (columns in chunks of 64); the inverse runs its blocks in one region.
#include <cstdint>

#include "model/SdpDataBlockMatrix.h"

namespace Tarvo {

inline constexpr const char* kTvxSdpBlockMatUnit = "src/Ips/Util/Algebra/TvxSdpBlockMat";

// Copies every block's data from source into target, which has the same block count, kinds
// and orders (TvxFatalError -1 otherwise).
void copyBlockMatrix(SdpDataBlockMatrix& target, const SdpDataBlockMatrix& source);
// Gives `packed` the layout of `dense` with its dense blocks as packed ones (diagonal blocks
// stay diagonal). 0 or -2; ErrorException for a block of another kind.
int32_t allocatePackedLike(const SdpDataBlockMatrix& dense, SdpDataBlockMatrix& packed);
// Frees a block matrix that may hold packed blocks (made by allocatePackedLike); the
// model's own free accepts diagonal and dense blocks only.
void freeBlockMatrix(SdpDataBlockMatrix& matrix);
// Packs the named triangle ("U" or "L") of every dense block of source into the packed
// block of target in that triangle's layout; diagonal blocks are copied. A letter other than
// "U" or "L", or a block pair other than dense/packed or diagonal/diagonal: TvxFatalError -1.
void packBlockMatrix(const SdpDataBlockMatrix& source, SdpDataBlockMatrix& target, const char* sourceTriangle,
                     const char* targetTriangle);
// Unpacks every packed block of source (triangle "U" or "L") into the dense block of target
// and mirrors it, giving the full symmetric block; diagonal blocks are copied. Errors as
// packBlockMatrix.
void unpackBlockMatrix(const SdpDataBlockMatrix& source, SdpDataBlockMatrix& target, const char* triangle);
// Sets the strictly lower triangle of every dense block to 0; diagonal blocks are left.
// TvxFatalError -1 for a block of another kind.
void zeroStrictLower(SdpDataBlockMatrix& matrix);
// Copies the factor into target and inverts every block in place with `threads` OpenMP
// threads (single-threaded BLAS inside): diagonal entries become their reciprocals (a zero
// gives an infinity), the named triangle ("U" or "L") of a dense block its triangular inverse.
// 0, or the positive LAPACK info of a dense block that is singular (the others are still
// inverted). The calling thread's OpenMP count is left at `threads`. Another letter or block
// kind: TvxFatalError -1.
int32_t invertTriangularBlocks(SdpDataBlockMatrix& target, const SdpDataBlockMatrix& factor, int32_t threads,
                               const char* triangle);

}  // namespace Tarvo
