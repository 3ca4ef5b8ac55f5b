#pragma once
// Fill-reducing orderings of the quarn library: approximate minimum degree (the elimination of
// Debian's AMD package behind amdCore, with the library's own graph forming, control,
// statistics and assembly-tree postorder), its constrained form (Debian's CAMD behind
// camdCore), METIS nested dissection, the library's own nested dissection on METIS
// separators, and the column orderings
// COLAMD, CCOLAMD and csymamd. Each writes n = A's nrow indices into perm (row k of the
// permuted matrix is row perm[k] of A) and returns true on success. Argument refusals return
// false with the status untouched; failures inside leave a negative status: -4 for a matrix
// whose pattern is not valid (column pointers or row indices out of range) and for a package
// that reports a failure, the allocator's status for memory. A failing routine never writes
// perm.
//
// Marking: flip(x) = -x - 2 maps an index to at most -2, so it never collides with an index
// or with -1 ("empty").
#include <cstdint>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

inline constexpr int32_t flipIndex(int32_t x) { return -x - 2; }

// OrderingControl: {alpha, aggressive}; the dense-row limit is n - 2 for alpha < 0, else
// trunc(alpha sqrt(n)), then at least 16 and at most n; aggressive absorption is on for any
// value but 0 (NaN included). Absent: {10, 1}.
inline constexpr int kOrderingControlSize = 2;
// OrderingInfo: 20 doubles in the published AMD layout; entry 0 status (0 success), 6 dense
// rows, 8 store compressions, 9 nonzeros of L below the diagonal, 10 divisions, 11
// multiply-subtract pairs of LDL', 12 those of LU, 13 the largest front.
inline constexpr int kOrderingInfoSize = 20;

// Approximate minimum degree of A's graph (both triangles of a symmetric A, or the pattern
// of A(:, f) A(:, f)' for stype 0). Leaves flopCount = n + divisions + 2 LDL' pairs,
// factorNnz = n + nnz(L below the diagonal) and matrixNnz = n + nnz(graph) / 2; n = 0 sets
// the three to 0. The strategy selected by currentMethod (0..8) supplies the control.
bool orderAmd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t* perm,
              MatrixCommon& common);

// The elimination core (n > 0; a pattern with both triangles, no diagonal and no repeated
// entry; storeSize >= storeUsed + n). On return listLast is the permutation, listNext its
// inverse, listStart the assembly-tree parent, superSize the supervariable sizes (0 for
// absorbed and dense rows) and elementCount the front sizes. control and info may be null.
void amdCore(int32_t n, int32_t* listStart, int32_t* store, int32_t* listLength, int32_t storeSize,
             int32_t storeUsed, int32_t* superSize, int32_t* listNext, int32_t* listLast, int32_t* listHead,
             int32_t* elementCount, int32_t* degree, int32_t* workFlag, const double* control, double* info);

// Postorder of the assembly forest (parent, node sizes, front sizes): children in increasing
// order, the child of the largest front (the last on ties) moved to the end; roots (parent -1,
// size > 0) in increasing order. order[j] is j's position, -1 for a node of size 0. The last
// three arrays are work (n entries each).
void amdPostorder(int32_t n, const int32_t* parent, const int32_t* superSize, const int32_t* frontSize,
                  int32_t* order, int32_t* childHead, int32_t* sibling, int32_t* stack);
// Numbers the tree below root from k on (each node after its children, children in list
// order) into order; returns the next free number.
int32_t amdPostTree(int32_t root, int32_t k, int32_t* childHead, const int32_t* sibling, int32_t* order,
                    int32_t* stack);

// The pattern (mode <= 0) or the values (mode > 0, real A only) of A(:, f) A(:, f)' for an
// unsymmetric A: both triangles, unsorted columns in first-seen order, stype 0. Mode 0 keeps
// the diagonal, -1 drops it, -2 drops it and leaves room for nnz/2 + n more entries. Null
// when refused, or with status -3 when the size overflows.
CSCMatrix* formAAT(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t mode,
                   MatrixCommon& common);

// METIS_NodeND on the graph of A (as orderAmd forms it). The identity instead when the graph
// has no edges, when metisSwitchSize is not 0, n exceeds it and nnz(graph) / n^2 exceeds
// metisSwitchDensity, or when metisMemoryOk refuses (then the result is status == 0). With
// postorder the result is combined with the postorder of its elimination tree. Sets
// matrixNnz.
bool orderMetis(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, bool postorder,
                int32_t* perm, MatrixCommon& common);

// The memory guard of METIS: true without a trial when metisMemoryFactor <= 0; false when
// (10 nnz + 50 n + 4096) * factor 4-byte integers reach 2^64 bytes or cannot be allocated.
bool metisMemoryOk(uint64_t n, int64_t nnz, MatrixCommon& common);

// COLAMD on the columns of A(:, f)' (i.e. the rows of an unsymmetric A). False for a
// symmetric A before anything else is touched.
bool orderColamd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, bool postorder,
                 int32_t* perm, MatrixCommon& common);

// CCOLAMD with constraint sets (one set per row of A, or null).
bool orderCcolamd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize,
                  const int32_t* constraintSets, int32_t* perm, MatrixCommon& common);

// csymamd of a square packed A (the triangle its stype names; both for stype 0) with
// constraint sets.
bool orderCsymamd(const CSCMatrix* A, const int32_t* constraintSets, int32_t* perm, MatrixCommon& common);

// Constrained approximate minimum degree of A's graph (as orderAmd forms it): the rows of a
// lower set number all come before those of a higher one (constraintSets: one number in
// 0..n-1 per row, or null for one set); dense and empty rows come last within their set.
// Statistics as orderAmd; n = 0 sets them to 0.
bool orderCamd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, const int32_t* constraintSets,
               int32_t* perm, MatrixCommon& common);
// The constrained elimination core: amdCore's arguments (listHead and workFlag n + 1 long),
// then the sets (or null) and an n-entry work array. listLast receives the permutation.
void camdCore(int32_t n, int32_t* listStart, int32_t* store, int32_t* listLength, int32_t storeSize,
              int32_t storeUsed, int32_t* superSize, int32_t* listNext, int32_t* listLast, int32_t* listHead,
              int32_t* elementCount, int32_t* degree, int32_t* workFlag, const double* control, double* info,
              const int32_t* constraintSets, int32_t* bucket);

// Nested dissection with the strategy that currentMethod selects (denseThreshold,
// separatorRatio clamped to [0, 1], smallGraphSize at least 4, constrainedOrdering,
// splitComponents): METIS node separators split the graph recursively; dense rows form a
// separator at the root. componentParent[c] is the parent component of component c (-1 for
// a root; components numbered in postorder of the separator tree) and componentOf[j] the
// component of row j. Returns the number of components (1 for n = 0), or -1 with a negative
// status when the separator computation or the final constrained ordering fails.
// With compressGraph, indistinguishable nodes are merged before each bisection and stay
// with their keeper from then on (node weights carry the merged counts).
int32_t orderNestedDissection(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t* perm,
                              int32_t* componentParent, int32_t* componentOf, MatrixCommon& common);
// METIS_ComputeVertexSeparator of C (square pattern, stype 0, both triangles, no diagonal)
// with node weights (or none): part labels 0, 1 and 2 (separator); an empty separator gets
// the lightest node (the highest-numbered on ties); a separator that leaves one side empty
// becomes the whole graph. Returns the separator weight, -1 with a negative status when METIS
// fails or its memory guard refuses.
// One bisection of the component graph C (square pattern, both triangles, no diagonal) with
// node weights: at most 2 nodes all go to the separator; without edges the first half is
// part 0, the rest part 1 and the last node the separator. With `compress`, nodes with the
// same closed neighbourhood are merged first (key: n hash keys below the size of `heads`, a
// merged node's key becomes flip(its keeper); heads all -1 on entry and on return), C is
// rebuilt in place over the remaining nodes and bisected with their merged weights; then
// labels and weights return to the original nodes (a merged node: weight 0, its keeper's
// label). A graph merged into one node goes whole into the separator. map is n ints of work.
// Returns the separator weight, or -1 when the bisection fails.
int32_t partitionGraph(bool compress, int32_t* key, CSCMatrix* C, int32_t* weights, int32_t* heads, int32_t* map,
                       int32_t* part, MatrixCommon& common);
int32_t bisectGraph(const CSCMatrix* C, const int32_t* weights, int32_t* part, MatrixCommon& common);

// A's column pointers and row indices describe a matrix inside its arrays: pointers within
// [0, nzmax] and not decreasing (counts not negative when unpacked), rows in [0, nrow).
bool validPattern(const CSCMatrix* A);

}  // namespace Tarvo::quarn
