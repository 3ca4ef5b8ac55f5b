#pragma once
// The rays the simplex engines prove their INFEASIBLE and UNBOUNDED statuses with, carried to
// the result as the certificates the final check of those statuses reads, so that the check
// need not look for them again.
//
// While a flow runs, a result's rays keep the engines' form (n + m entries each, in the space of
// the problem the engine solved):
// - dual ray: the multipliers y of the rows first (y = B⁻ᵀ(±e_r) for the basis position r of
//   the infeasible variable), then the pivot row's entries -yᵀa_j of the columns;
// - primal ray: the direction d of the columns first (the entering column's B⁻¹a_q), then the
//   rows' activities along it.
// Stages that map a solution between two spaces map the rays along with it (y as row duals,
// the column part as reduced costs; d as column values, the row part as activities).
namespace Tarvo {

class ModelResult;
class ProblemData;

// Turns the engines' rays in `result` (a result of `problem`) into the certificates of its
// status, their rounding (entries below 1e-12 of the largest) set to 0 and their second part
// recomputed from the problem's matrix:
// - INFEASIBLE: dualRay = y' then Aᵀy' with y' = -y, the orientation in which y'ᵀ(row sides)
//   stays above (Aᵀy')ᵀx over the column bounds;
// - UNBOUNDED, "INFEASIBLE or UNBOUNDED": primalRay = d then A d.
// A ray of the wrong size, with an entry that is not finite, or that belongs to no such
// status, is dropped. Called once per result: the dual ray's sign is the engines'.
void shapeEngineRays(const ProblemData& problem, ModelResult& result);

}  // namespace Tarvo
