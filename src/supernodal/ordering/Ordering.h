#pragma once
// Fill-reducing orderings of the Kolm solver: the adjacency graph of a one-triangle
// pattern, approximate minimum degree with dense-row detection (method 1), nested
// dissection by METIS (method 5), and the dispatcher behind the ordering entry. All
// indices 1-based; no state is kept, so concurrent calls are safe.
#include <cstdint>

#include "supernodal/KolmMemory.h"
#include "supernodal/interface/KolmRecords.h"

namespace Tarvo::Kolm {

// Result codes of the ordering service beyond those of the records: a method that is not
// available here, and a pattern with an index outside 1..n.
inline constexpr int32_t kOrderMethodUnavailable = -4;
inline constexpr int32_t kOrderInvalidInput = -3;

// The adjacency lists of both triangles without the diagonal: vertex i's neighbours are
// adjncy(xadj(i) .. xadj(i+1)-1), placed from the end of the list in the order met, so
// each list holds them in reverse order of (column, stored position).
void KOLM_ORD_BUILD_GRAPH(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                          Arr1<int32_t> xadj, Arr1<int32_t> adjncy);

// Approximate minimum degree with dense-row detection on the graph (pe, len) in iw;
// order(i) receives the position of vertex i. iw is destroyed; iwlen >= pfree + n.
void KOLM_ORD_APPROX_MIN_DEGREE(int32_t n, int64_t iwlen, Arr1<int32_t> pe, int32_t& pfree,
                                Arr1<int32_t> len, Arr1<int32_t> iw, Arr1<int32_t> order,
                                const int32_t* control, KOLM_ORDER_INFO& info);

// The dispatcher: checks n, sizes and runs the method's passes (1: approximate minimum
// degree; 5: nested dissection after the METIS self-test). perm(i) receives the position
// of column i. min_workspace, when given, is a lower bound for the main workspace.
void KOLM_ORD_COMPUTE_ORDER(int32_t method, int32_t n, Arr1<const int32_t> colptr,
                            Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                            const ORDER_OPTIONS_STRUCT& control, KOLM_ORDER_INFO& info,
                            const int32_t* min_workspace = nullptr);

// True when METIS orders the built-in 3 x 5 grid.
bool KOLM_ORD_METIS_SELF_TEST();

}  // namespace Tarvo::Kolm
