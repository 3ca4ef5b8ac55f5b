/* Tarvex: mathematical optimisation solver, C interface. */
#ifndef TARVEX_H
#define TARVEX_H

#include <stdint.h>

#if defined(TARVEX_BUILDING)
#define TVX_API __attribute__((visibility("default")))
#else
#define TVX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result code of every interface function: 0 success, negative failure. */
typedef int32_t TvxResult;

/* Opaque handles; the host owns every handle it is given. */
typedef struct Tvx_Env Tvx_Env;
typedef struct Tvx_Mdl Tvx_Mdl;

/* Buffer size that Tvx_explainResult and Tvx_explainStatus need (longest text and its zero). */
#define TVX_EXPLAIN_BUFSIZE 128

/* Host callback of the mixed-integer plug-in and log callback. */
typedef int (*Tvx_MipCallback)(Tvx_Mdl* model, void* cbdata, int where, void* userdata);
typedef void (*Tvx_LogCallback)(const char* line, void* userdata);

/* A null model handle gives the call's failure code (-1 solving, -2000 building, editing and
 * attributes, -1001/-1002 files, -4000/-4001 parameters); a column index out of range gives
 * -2003, a row index -2002, an indicator row index -2023. A null array or output where the
 * call needs one gives -2000.
 * A model serves one call at a time: a call made while another one works on the same model
 * (on another thread, or from a log or mixed-integer callback of its solve) does nothing and
 * gives the failure code of a null handle (counts and the status read 0, Tvx_freeMdl keeps
 * the model). Different models may be used on different threads at once, unless they share
 * an environment (its log channel).
 * Bounds and sides at or beyond +-1e20 are infinite and are read back as +-1e20.
 * Values the model cannot hold are refused with -2000 (and a log line) and change nothing:
 * a NaN bound or side, a lower bound or side at or above 1e20 (+infinity) and an upper one at
 * or below -1e20 (-infinity), which no point meets and no model file holds, and a coefficient
 * (objective, matrix entry, quadratic entry, SOS weight, symmetric-matrix entry) that is NaN or
 * infinite. A solve of a model that holds such a value all the same (a NaN objective constant,
 * a task file) ends with -2000 and a log line naming the column or row.
 * Arrays named "names" hold one zero-terminated text per entry. Counts of zero or less do
 * nothing. A list call stops at its first failing entry and returns its code; the entries
 * before it stay done. The calls that add (Tvx_loadModel, Tvx_addCol(s), Tvx_addRow(s),
 * Tvx_addIndicator(s), Tvx_addIndicatorName, Tvx_addSOSs, Tvx_addSymMats) check every entry
 * first and add all or nothing: an index given twice in one column or row, a negative index or
 * a null array with entries gives -2000 and a log line naming it, a bad indicator column -2022.
 * Every refused call writes one log line that names what it refused (the index, name or value,
 * and why) and ends ": refused."; a call on a null handle writes it on the process's default
 * log channel, a call refused because another call holds the model writes none. */

/* ---- Life cycle */
/* Creates an environment whose log channel and settings models can share; -2 when memory is short. */
TVX_API TvxResult Tvx_createEnv(Tvx_Env** env);
/* Frees the environment and sets *env to null. */
TVX_API void Tvx_freeEnv(Tvx_Env** env);
/* Creates an empty model with its own log channel (console on) in *model; -2 when memory is
 * short. */
/* -11 or -12 (installation check) still create the model and store it in *model. */
TVX_API TvxResult Tvx_createMdl(Tvx_Mdl** model);
/* As Tvx_createMdl, but the model writes to the environment's log channel and starts from its
 * settings. */
TVX_API TvxResult Tvx_createMdlWithEnv(Tvx_Mdl** model, Tvx_Env* env);
/* Frees the model and everything it owns, and sets *model to null. */
TVX_API void Tvx_freeMdl(Tvx_Mdl** model);
/* A new model with the source's parameters and model, without result; null on failure. */
TVX_API Tvx_Mdl* Tvx_copyMdl(Tvx_Mdl* source);
/* Replaces the model by the given arrays: colStarts (numCols + 1 entries: column j has the
 * entries colStarts[j] to colStarts[j + 1] - 1), rowIndices and values hold the matrix by
 * column; integers (non-zero: integer column) and the names may be null; minimize non-zero
 * minimises, zero maximises. -2000 when the model cannot be loaded. */
TVX_API TvxResult Tvx_loadModel(Tvx_Mdl* model, int numCols, int numRows, const int* colStarts,
                                const int* rowIndices, const double* values,
                                const double* colLower, const double* colUpper,
                                const double* objective, const int* integers,
                                double objOffset, int minimize, const double* rowLower,
                                const double* rowUpper, const char* const* colNames,
                                const char* const* rowNames);

/* ---- Building */
/* Appends one column with count entries (rowIndices, values); -2000 when it cannot be added.
 * A row index beyond the last row creates the missing rows (sides -1e20 and 1e20, default
 * names) up to it. */
TVX_API TvxResult Tvx_addCol(Tvx_Mdl* model, double lower, double upper, double obj, int count,
                             const int* rowIndices, const double* values, const char* name,
                             int isInteger);
/* Appends count columns; colStarts has count + 1 entries: column j has the entries
 * colStarts[j] to colStarts[j + 1] - 1 of rowIndices and values (all three null: no
 * entries); names and integers may be null. Row indices as in Tvx_addCol. */
TVX_API TvxResult Tvx_addCols(Tvx_Mdl* model, int count, const double* lower,
                              const double* upper, const double* obj, const int* colStarts,
                              const int* rowIndices, const double* values,
                              const char* const* names, const int* integers);
/* Appends one row lhs <= a x <= rhs with count entries (colIndices, values). A column
 * index beyond the last column creates the missing columns (bounds 0 and 1e20, objective 0,
 * default names) up to it: index 2000000 on a model of two columns makes 2000001 columns; -2,
 * and nothing added, when the machine (or the process's memory limit) cannot hold them. */
TVX_API TvxResult Tvx_addRow(Tvx_Mdl* model, double lhs, double rhs, int count,
                             const int* colIndices, const double* values, const char* name);
/* Appends count rows; rowStarts has count + 1 entries: row i has the entries rowStarts[i]
 * to rowStarts[i + 1] - 1 of colIndices and values. Column indices as in Tvx_addRow. */
TVX_API TvxResult Tvx_addRows(Tvx_Mdl* model, int count, const double* lhs, const double* rhs,
                              const int* rowStarts, const int* colIndices, const double* values,
                              const char* const* names);
/* Appends an indicator row: when column indCol takes value indVal (non-zero counts as 1),
 * lhs <= a x <= rhs must hold; the column becomes binary. A column outside the columns (those
 * the row's own entries create included) gives -2022, and no row is added. */
TVX_API TvxResult Tvx_addIndicator(Tvx_Mdl* model, int indCol, int indVal, double lhs,
                                   double rhs, int count, const int* colIndices,
                                   const double* values, const char* name);
/* As Tvx_addIndicator, with the indicator column given by name (-2022 for no column of that
 * name). */
TVX_API TvxResult Tvx_addIndicatorName(Tvx_Mdl* model, const char* indColName, int indVal,
                                       double lhs, double rhs, int count, const int* colIndices,
                                       const double* values, const char* rowName);
/* Appends count indicator rows; indCols and indVals give each row's column and value (0 or
 * 1; any other value is refused with -2000 before a row is added), rowStarts (count + 1
 * entries) the entries of each row as in Tvx_addRows. */
TVX_API TvxResult Tvx_addIndicators(Tvx_Mdl* model, int count, const int* indCols,
                                    const char* indVals, const double* lhs, const double* rhs,
                                    const int* rowStarts, const int* colIndices,
                                    const double* values, const char* const* names);
/* Appends one special ordered set of the given type over count members with their weights. */
TVX_API TvxResult Tvx_addSOS(Tvx_Mdl* model, int count, int type, const int* members,
                             const double* weights);
/* Appends numSets sets; set s holds members[setStarts[s]] up to the next start (numMembers for
 * the last). */
TVX_API TvxResult Tvx_addSOSs(Tvx_Mdl* model, int numSets, int numMembers, const int* types,
                              const int* setStarts, const int* members, const double* weights);
/* Appends one symmetric matrix variable of dimension dim, 0 to 46340 (0 adds nothing, another
 * dimension gives -2000); name may be null. */
TVX_API TvxResult Tvx_addSymMat(Tvx_Mdl* model, int dim, const char* name);
/* Appends count symmetric matrix variables of dimensions dims. */
TVX_API TvxResult Tvx_addSymMats(Tvx_Mdl* model, int count, const int* dims,
                                 const char* const* names);
/* Replaces the objective matrix of symmetric matrix variable matIndex by the count entries
 * (rows, cols, values). */
TVX_API TvxResult Tvx_replaceSymMatObjs(Tvx_Mdl* model, int matIndex, int count,
                                        const int* rows, const int* cols, const double* values);
/* Replaces the coefficient matrix of variable matIndex in the given row by the count entries
 * (rows, cols, values). */
TVX_API TvxResult Tvx_replaceSymMatElements(Tvx_Mdl* model, int row, int matIndex, int count,
                                            const int* rows, const int* cols,
                                            const double* values);

/* ---- Reading and writing single values, by list */
/* Objective coefficients of the listed columns into values; -2003 for a bad column. */
TVX_API TvxResult Tvx_getObjs(Tvx_Mdl* model, int count, const int* cols, double* values);
/* Sets the objective coefficients of the listed columns. */
TVX_API TvxResult Tvx_setObjs(Tvx_Mdl* model, int count, const int* cols, const double* values);
/* Lower bounds of the listed columns. */
TVX_API TvxResult Tvx_getLbs(Tvx_Mdl* model, int count, const int* cols, double* values);
/* Sets the lower bounds of the listed columns. */
TVX_API TvxResult Tvx_setLbs(Tvx_Mdl* model, int count, const int* cols, const double* values);
/* Upper bounds of the listed columns. */
TVX_API TvxResult Tvx_getUbs(Tvx_Mdl* model, int count, const int* cols, double* values);
/* Sets the upper bounds of the listed columns. */
TVX_API TvxResult Tvx_setUbs(Tvx_Mdl* model, int count, const int* cols, const double* values);
/* Integrality flags (1 integer, 0 continuous) of the listed columns. */
TVX_API TvxResult Tvx_getIntegers(Tvx_Mdl* model, int count, const int* cols, int* flags);
/* Sets the integrality of the listed columns (non-zero: integer). */
TVX_API TvxResult Tvx_setIntegers(Tvx_Mdl* model, int count, const int* cols, const int* flags);
/* Lower sides of the listed rows; -2002 for a bad row. */
TVX_API TvxResult Tvx_getLhss(Tvx_Mdl* model, int count, const int* rows, double* values);
/* Sets the lower sides of the listed rows. */
TVX_API TvxResult Tvx_setLhss(Tvx_Mdl* model, int count, const int* rows, const double* values);
/* Lower sides of the listed indicator rows. */
TVX_API TvxResult Tvx_getLhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        double* values);
/* Sets the lower sides of the listed indicator rows. */
TVX_API TvxResult Tvx_setLhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        const double* values);
/* Upper sides of the listed rows. */
TVX_API TvxResult Tvx_getRhss(Tvx_Mdl* model, int count, const int* rows, double* values);
/* Sets the upper sides of the listed rows. */
TVX_API TvxResult Tvx_setRhss(Tvx_Mdl* model, int count, const int* rows, const double* values);
/* Upper sides of the listed indicator rows. */
TVX_API TvxResult Tvx_getRhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        double* values);
/* Sets the upper sides of the listed indicator rows. */
TVX_API TvxResult Tvx_setRhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        const double* values);
/* Matrix entries at the listed (row, column) pairs. */
TVX_API TvxResult Tvx_getElements(Tvx_Mdl* model, int count, const int* rows, const int* cols,
                                  double* values);
/* Sets the matrix entries at the listed (row, column) pairs. */
TVX_API TvxResult Tvx_setElements(Tvx_Mdl* model, int count, const int* rows, const int* cols,
                                  const double* values);
/* Entries of indicator rows at the listed (row, column) pairs. */
TVX_API TvxResult Tvx_getIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                           const int* cols, double* values);
/* Sets entries of indicator rows at the listed (row, column) pairs. */
TVX_API TvxResult Tvx_setIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                           const int* cols, const double* values);
/* Deletes the matrix entries at the listed (row, column) pairs. */
TVX_API TvxResult Tvx_deleteElements(Tvx_Mdl* model, int count, const int* rows, const int* cols);
/* Deletes the entries of indicator rows at the listed (row, column) pairs. */
TVX_API TvxResult Tvx_deleteIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                              const int* cols);
/* Renames the listed columns. */
TVX_API TvxResult Tvx_setColNames(Tvx_Mdl* model, int count, const int* cols,
                                  const char* const* names);
/* Renames the listed rows. */
TVX_API TvxResult Tvx_setRowNames(Tvx_Mdl* model, int count, const int* rows,
                                  const char* const* names);
/* Renames the listed indicator rows. */
TVX_API TvxResult Tvx_setIndicatorNames(Tvx_Mdl* model, int count, const int* rows,
                                        const char* const* names);
/* Entries of the objective's quadratic matrix Q at the listed (i, j) pairs. */
TVX_API TvxResult Tvx_getQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                           const int* colsJ, double* values);
/* Sets entries of Q at the listed (i, j) pairs. */
TVX_API TvxResult Tvx_setQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                           const int* colsJ, const double* values);
/* Deletes entries of Q at the listed (i, j) pairs. */
TVX_API TvxResult Tvx_deleteQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                              const int* colsJ);
/* Entries of the quadratic matrix of row `row` at the listed (i, j) pairs. */
TVX_API TvxResult Tvx_getQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                      const int* colsI, const int* colsJ,
                                                      double* values);
/* Sets entries of the quadratic matrix of row `row`. */
TVX_API TvxResult Tvx_setQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                      const int* colsI, const int* colsJ,
                                                      const double* values);
/* As Tvx_getQuadraticConstraintKElements, the row given by name. */
TVX_API TvxResult Tvx_getQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                            const char* rowName,
                                                            const int* colsI, const int* colsJ,
                                                            double* values);
/* As Tvx_setQuadraticConstraintKElements, the row given by name. */
TVX_API TvxResult Tvx_setQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                            const char* rowName,
                                                            const int* colsI, const int* colsJ,
                                                            const double* values);
/* Entries of the rows' quadratic matrices at the listed (row, i, j) triples. */
TVX_API TvxResult Tvx_getQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                      const int* rows, const int* colsI,
                                                      const int* colsJ, double* values);
/* Sets entries of the rows' quadratic matrices at the listed (row, i, j) triples. */
TVX_API TvxResult Tvx_setQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                      const int* rows, const int* colsI,
                                                      const int* colsJ, const double* values);
/* Deletes entries of the quadratic matrix of row `row`. */
TVX_API TvxResult Tvx_deleteQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                         const int* colsI, const int* colsJ);
/* As Tvx_deleteQuadraticConstraintKElements, the row given by name. */
TVX_API TvxResult Tvx_deleteQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                               const char* rowName,
                                                               const int* colsI,
                                                               const int* colsJ);
/* Deletes entries of the rows' quadratic matrices at the listed (row, i, j) triples. */
TVX_API TvxResult Tvx_deleteQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                         const int* rows, const int* colsI,
                                                         const int* colsJ);

/* ---- Whole-model queries and settings */
/* Number of columns; likewise the counts below. */
TVX_API int Tvx_getNumCols(Tvx_Mdl* model);
/* Number of linear rows (indicator rows not counted). */
TVX_API int Tvx_getNumRows(Tvx_Mdl* model);
/* Number of indicator rows. */
TVX_API int Tvx_getNumIndicators(Tvx_Mdl* model);
/* Number of special ordered sets. */
TVX_API int Tvx_getNumSOSs(Tvx_Mdl* model);
/* Number of matrix entries of the linear rows. */
TVX_API int Tvx_getNumElements(Tvx_Mdl* model);
/* Number of entries of the indicator rows. */
TVX_API int Tvx_getNumElementsIndicators(Tvx_Mdl* model);
/* 1 when the objective is minimised, else 0. */
TVX_API int Tvx_isMinObjSense(Tvx_Mdl* model);
/* 1 when the objective is maximised, else 0. */
TVX_API int Tvx_isMaxObjSense(Tvx_Mdl* model);
/* The objective is minimised. */
TVX_API void Tvx_setMinObjSense(Tvx_Mdl* model);
/* The objective is maximised. */
TVX_API void Tvx_setMaxObjSense(Tvx_Mdl* model);
/* The objective's constant term. */
TVX_API double Tvx_getObjOffset(Tvx_Mdl* model);
/* Sets the objective's constant term. */
TVX_API void Tvx_setObjOffset(Tvx_Mdl* model, double offset);
/* Makes every column continuous; with indicator rows it logs an error and changes nothing. */
TVX_API TvxResult Tvx_relaxIntegrality(Tvx_Mdl* model);
/* The entries of the listed columns by column (colStarts, rowIndices, values). */
/* starts gets count + 1 entries; at most capacity entries are written; *total gets the full
 * entry count. */
TVX_API TvxResult Tvx_getCols(Tvx_Mdl* model, int count, const int* cols, int* colStarts,
                              int* rowIndices, double* values, int capacity, int* total);
/* The entries of the listed rows by row (rowStarts, colIndices, values), as Tvx_getCols. */
TVX_API TvxResult Tvx_getRows(Tvx_Mdl* model, int count, const int* rows, int* rowStarts,
                              int* colIndices, double* values, int capacity, int* total);
/* The entries of the listed indicator rows, as Tvx_getRows. */
TVX_API TvxResult Tvx_getIndicators(Tvx_Mdl* model, int count, const int* rows, int* rowStarts,
                                    int* colIndices, double* values, int capacity, int* total);
/* Sets first ... first + numSets - 1: types, starts, members and weights. */
/* setStarts gets numSets entries; *total the member count of the sets. */
TVX_API TvxResult Tvx_getSOSs(Tvx_Mdl* model, int first, int numSets, int* total, int* types,
                              int* setStarts, int* members, double* weights);
/* Copies the column's name into buffer (at most bufferSize bytes with its zero; either
 * pointer may be null); *nameLength gets its full length. */
TVX_API TvxResult Tvx_getColName(Tvx_Mdl* model, int col, char* buffer, int bufferSize,
                                 int* nameLength);
/* The row's name, as Tvx_getColName. */
TVX_API TvxResult Tvx_getRowName(Tvx_Mdl* model, int row, char* buffer, int bufferSize,
                                 int* nameLength);
/* The indicator row's name, as Tvx_getColName. */
TVX_API TvxResult Tvx_getIndicatorName(Tvx_Mdl* model, int row, char* buffer, int bufferSize,
                                       int* nameLength);
/* Index of the column of that name, -1 when there is none. */
TVX_API int Tvx_getColIndex(Tvx_Mdl* model, const char* name);
/* Index of the row of that name, -1 when there is none. */
TVX_API int Tvx_getRowIndex(Tvx_Mdl* model, const char* name);
/* Index of the indicator row of that name, -1 when there is none. */
TVX_API int Tvx_getIndicatorIndex(Tvx_Mdl* model, const char* name);
/* Deleting by list deletes each listed index once, from the largest down. */
/* Deletes the column and its entries; later columns move down by one. */
TVX_API TvxResult Tvx_deleteCol(Tvx_Mdl* model, int col);
/* Deletes the listed columns. */
TVX_API TvxResult Tvx_deleteCols(Tvx_Mdl* model, int count, const int* cols);
/* Deletes the row and its entries; later rows move down by one. */
TVX_API TvxResult Tvx_deleteRow(Tvx_Mdl* model, int row);
/* Deletes the listed rows. */
TVX_API TvxResult Tvx_deleteRows(Tvx_Mdl* model, int count, const int* rows);
/* Deletes the indicator row. */
TVX_API TvxResult Tvx_deleteIndicatorRow(Tvx_Mdl* model, int row);
/* Deletes the listed indicator rows. */
TVX_API TvxResult Tvx_deleteIndicatorRows(Tvx_Mdl* model, int count, const int* rows);
/* Deletes the listed special ordered sets. */
TVX_API TvxResult Tvx_deleteSOSs(Tvx_Mdl* model, int count, const int* sets);
/* Deletes every entry of the linear rows (rows and columns stay). */
TVX_API TvxResult Tvx_deleteAllElements(Tvx_Mdl* model);
/* Deletes the objective's quadratic matrix. */
TVX_API TvxResult Tvx_deleteAllQuadraticElements(Tvx_Mdl* model);
/* Deletes the quadratic matrix of row `row`. */
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintKElements(Tvx_Mdl* model, int row);
/* Deletes the quadratic matrix of the row of that name. */
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintKElementsbyName(Tvx_Mdl* model,
                                                                  const char* rowName);
/* Deletes the quadratic matrices of all rows. */
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintsElements(Tvx_Mdl* model);

/* ---- Solving and status
 * By the kind of model:
 * - linear: "Method" 0, 1 or -2 the simplex flow (presolve, scaling, dual or primal simplex,
 *   clean-up; pure network LPs by the min-cost-flow solver when "EnableNetworkFlow" is 1),
 *   2 the interior-point flow with crossover to a basis, -1 (the default) a choice between
 *   them or a race of both;
 * - convex quadratic objective: the interior-point flow ("Method" -1 or 2);
 * - semidefinite (matrix variables): the semidefinite flow;
 * - second-order cones: the conic flow ("Method" -1 or 2) ends with -1 unless presolve settles
 *   the model; quadratic constraints ("Method" -1 or 2) are rewritten into cones and then end
 *   with -1 as well, and a quadratic objective together with quadratic constraints with -1;
 * - mixed-integer: solved by the separately installed mixed-integer plug-in; -11 or -12 when
 *   it is not found;
 * - another combination of parts (integer columns with cones, say): -9012.
 * Any other "Method" for a quadratic, conic or quadratically constrained model gives -9011. */
/* Solves the model with its parameters and keeps the result (status, values, basis) in it;
 * 0 also when the model is infeasible or unbounded (see Tvx_getStatus). -1 for a null model
 * or one that another call works on (a solve on another thread, say). */
TVX_API TvxResult Tvx_solveProb(Tvx_Mdl* model);
/* Computes an irreducible infeasible subsystem of an infeasible linear (or quadratic: of its
 * linear part) model: row sides and column bounds that cannot hold together, each of them
 * needed. Solves the model first when it has no result (once more without presolve when the
 * status is INF_OR_UBD); the IIS gets what is left of "MaxTime". The marks are read with
 * "ColIIS" and "RowIIS" (3 lower, 2 upper, 5 both, 6 not in the IIS) and written by
 * Tvx_writeProb to a ".ilp" file. -3005 for a feasible model, -9001 when the solves used up
 * "MaxTime", -30000 when no verified IIS was found. A mixed-integer model's IIS comes from the
 * mixed-integer plug-in (-11 or -12 without it); other models give -9012. */
TVX_API TvxResult Tvx_computeIIS(Tvx_Mdl* model);
/* Logs the summary of the last result (or of an empty one when there is none). */
TVX_API TvxResult Tvx_displayResults(Tvx_Mdl* model);
/* Status of the last result (0 UNKNOWN when there is none); Tvx_explainStatus names it. */
TVX_API int Tvx_getStatus(Tvx_Mdl* model);
/* The buffers must hold TVX_EXPLAIN_BUFSIZE bytes; the model handle is not used. */
TVX_API void Tvx_explainStatus(Tvx_Mdl* model, int status, char* buffer);
/* The text of a result code. */
TVX_API void Tvx_explainResult(Tvx_Mdl* model, TvxResult code, char* buffer);

/* ---- Files
 * Model files in MPS (fixed or free form), LP and SDPA form; results as basis and solution
 * files; task files (".tvx") with a model, its parameters and its solution. Every file is
 * written gzip compressed when its name ends in ".gz", bzip2 compressed for ".bz2" and plain
 * otherwise, and reads back so. A name that is a symbolic link is not written (-1002): the
 * link is neither followed nor replaced. */
/* Reads a model file into the model, the reader chosen by the name: ".lp"/".ilp" LP,
 * ".dat-s" SDPA, otherwise MPS; -1001 when the file cannot be read (missing, or not a regular
 * file: a directory or a FIFO is refused by its kind before it is opened), -1100 when it cannot
 * be parsed (the log names the cause), either of which leaves an empty model. */
TVX_API TvxResult Tvx_readProb(Tvx_Mdl* model, const char* fileName);
/* Writes the model as ".lp", ".ilp" (its IIS) or ".mps"/".qps", by the name; -1002 for
 * another name or a failed write (the log names the cause), and for a model part the form
 * cannot hold: a quadratic objective, quadratic constraints, cones or matrix variables in an
 * LP file, matrix variables in an MPS file, or a name with a blank or a control character in
 * an MPS file. SDPA files are not written: ".dat-s" gives -1. -2001 for a model without
 * columns. */
TVX_API TvxResult Tvx_writeProb(Tvx_Mdl* model, const char* fileName);
/* Writes the last result as a basis file (".bas") or a solution file (".sol"); -1002 for
 * another name or a failed write. */
TVX_API TvxResult Tvx_writeSoln(Tvx_Mdl* model, const char* fileName);
/* Task files (".tvx"): the model, its public parameters (never "Remote/Token") and its last
 * solution, each part written or read only when its flag is non-zero. A write replaces the
 * file only when complete (-1002 leaves an existing file as it was). A read checks the whole
 * file before the model changes: -1001 for a path that is not a regular file (refused before
 * it is opened) and for a damaged or truncated file, -1101 for another format version;
 * "Remote/Server" and "Remote/File/..." of a file are not applied. */
TVX_API TvxResult Tvx_readTask(Tvx_Mdl* model, const char* fileName, int withModel,
                               int withParameters, int withSolution);
TVX_API TvxResult Tvx_writeTask(Tvx_Mdl* model, const char* fileName, int withModel,
                                int withParameters, int withSolution);
/* Reads a task file from a std::istream* given by a C++ host. */
TVX_API TvxResult __Tvx_parseTask(Tvx_Mdl* model, void* stream, int withModel,
                                  int withParameters, int withSolution);

/* ---- Remote tasks
 * The service is "Remote/Server" (HTTPS only, certificates checked); the token
 * ("Remote/Token", printable, no blanks, else -1200) is sent with a submission and never
 * printed or written to task files. Task files are kept in "Remote/File/Path" (empty:
 * "./tmp/") as "m<job>.tvx" and "p<job>.tvx", the solution is downloaded to "s<job>.tvx" or
 * "Remote/File/Soln". A job identifier is 1 to 128 characters of A-Z a-z 0-9 _ - (else
 * -1201). A refused token gives -1200; any other failed transfer or reply, or a reply of
 * the wrong form, -1201. */
/* jobId: a buffer of at least 1024 bytes; empty unless the submission succeeded. */
TVX_API TvxResult Tvx_submitTask(Tvx_Mdl* model, char* jobId);
/* statusText: a buffer of at least 10 bytes, set to "Submitted", "Canceled", "Solving",
 * "Failed" or "Finished"; status, code and hasSolution come from the job's summary (0 until
 * it is read). A finished job with a solution has it read into the model. */
TVX_API TvxResult Tvx_retrieveTask(Tvx_Mdl* model, const char* jobId, char* statusText,
                                   int* status, int* code, int* hasSolution);

/* ---- Command line: argv[1] is a model file (or, with --undo_sanitize, a mapping file),
 * then options (--help, --version, --disable_file_output, --relax, --sanitize,
 * --undo_sanitize) and name=value settings. Reads, solves, prints the summary and writes
 * <stem>.bas and <stem>.sol next to the model; returns 0 or the failing step's code. */
TVX_API int Tvx_startCmd(int argc, char** argv);

/* ---- Logging (the channel is shared by every model of one environment) */
/* Console output of the log on (non-zero) or off. */
TVX_API TvxResult Tvx_setLogToConsole(Tvx_Mdl* model, int flag);
/* Also writes the log to the named file. */
TVX_API TvxResult Tvx_setLogFile(Tvx_Mdl* model, const char* fileName);
/* Hands every log line to callback (null: none) with userdata. */
TVX_API TvxResult Tvx_setLogCallback(Tvx_Mdl* model, Tvx_LogCallback callback, void* userdata);

/* ---- Mixed-integer callbacks */
/* Installs the host callback of mixed-integer solves (null removes it). */
TVX_API TvxResult Tvx_setCallback(Tvx_Mdl* model, Tvx_MipCallback callback, void* userdata);
/* The installed mixed-integer callback into *callback. */
TVX_API TvxResult Tvx_getCallback(Tvx_Mdl* model, Tvx_MipCallback* callback);
/* what: 3 to 5, else -5000. */
TVX_API TvxResult Tvx_cbget(void* cbdata, int what, void* arg1, void* arg2);
/* sense 'L' or 'G' (either case), else -5002. */
TVX_API TvxResult Tvx_cbcut(void* cbdata, void* arg1, void* arg2, void* arg3, char sense,
                            double rhs);
/* Inside a callback: offers a solution of the original columns; *objective gets its value. */
TVX_API TvxResult Tvx_cbsolution(void* cbdata, const double* solution, double* objective,
                                 void* arg);
/* Inside a callback: requests a branching. */
TVX_API TvxResult Tvx_cbbranch(void* cbdata, void* arg1, void* arg2, void* arg3);

/* ---- Parameters (names are exact and case-sensitive) */
/* Sets the integer parameter of that name; -4000 when it cannot be set. */
TVX_API TvxResult Tvx_setIntParam(Tvx_Mdl* model, const char* name, int value);
/* Reads the integer parameter of that name; -4001 when it cannot be read. */
TVX_API TvxResult Tvx_getIntParam(Tvx_Mdl* model, const char* name, int* value);
/* Sets the real parameter of that name; -4000 when it cannot be set. */
TVX_API TvxResult Tvx_setRealParam(Tvx_Mdl* model, const char* name, double value);
/* Reads the real parameter of that name; -4001 when it cannot be read. */
TVX_API TvxResult Tvx_getRealParam(Tvx_Mdl* model, const char* name, double* value);
/* Sets the string parameter of that name; -4000 when it cannot be set. */
TVX_API TvxResult Tvx_setStrParam(Tvx_Mdl* model, const char* name, const char* value);
/* Copies the string parameter into buffer (at most bufferSize bytes with its zero); -4001
 * when it cannot be read. */
TVX_API TvxResult Tvx_getStrParam(Tvx_Mdl* model, const char* name, int bufferSize,
                                  char* buffer);

/* ---- Attributes (names are exact and case-sensitive)
 *
 * Every attribute a host may read or set. Its type names the getter and setter family
 * (Tvx_getStrAttr..., Tvx_getIntAttr..., Tvx_getRealAttr...), its forms the calls: scalar
 * (Tvx_getIntAttr), index (Tvx_getIntAttrIndex), array (Tvx_getIntAttrArray), symmetric
 * (Tvx_getRealAttrSymMat); "set" says whether the setters of its forms take it ("array": only
 * Tvx_setRealAttrArray). An index is a column index for column attributes and a row index for
 * row attributes; RowName, LHS and RHS count the linear rows only. A solution is a result
 * with status 1 or 5; without one the solution attributes return -3000. The objectives, dual
 * values and reduced costs are given in the model's sense. An unknown name returns -2010
 * (string), -2011 (integer), -2012 (real) or -2013 (symmetric matrix).
 *
 *   attribute          type     forms          set   meaning
 *   "ProbName"         string   scalar         yes   the problem name
 *   "RowName"          string   index          yes   name of a linear row
 *   "ColName"          string   index          yes   name of a column
 *   "MinSense"         integer  scalar         yes   1 minimise, 0 maximise
 *   "HasSolution"      integer  scalar         no    1 when the last result holds a solution
 *   "HasPrimalRay"     integer  scalar         no    1 when it holds a primal ray (unbounded)
 *   "HasDualRay"       integer  scalar         no    1 when it holds a dual ray (infeasible)
 *   "NumVars"          integer  scalar         no    number of columns
 *   "NumConss"         integer  scalar         no    number of rows, linear and indicator
 *   "NumEnts"          integer  scalar         no    non-zeros of the linear rows
 *   "SPX/NumIters"     integer  scalar         no    simplex iterations of the result (-3002: none)
 *   "IPM/NumIters"     integer  scalar         no    interior-point iterations of the result
 *   "IsInteger"        integer  index, array   yes   1 for an integer column
 *   "ColBasis"         integer  index, array   yes   basis status of a column (0 to 5)
 *   "RowBasis"         integer  index, array   yes   basis status of a row (0 to 5)
 *   "ColIIS"           integer  index, array   no    IIS mark of a column (-3004: no IIS)
 *   "RowIIS"           integer  index, array   no    IIS mark of a row
 *   "ObjConst"         real     scalar         yes   the objective constant
 *   "PrimalObjVal"     real     scalar         no    primal objective of the solution
 *   "DualObjVal"       real     scalar         no    dual objective (mixed-integer: best bound)
 *   "PresolverTime"    real     scalar         no    presolver seconds of the result (0: none)
 *   "SolverTime"       real     scalar         no    solver seconds of the result
 *   "SolutionTime"     real     scalar         no    seconds of the whole solve
 *   "MIP/GapAbs"       real     scalar         no    |PrimalObjVal - DualObjVal|, mixed-integer
 *   "MIP/GapRel"       real     scalar         no    MIP/GapAbs / |PrimalObjVal|
 *   "LB"               real     index, array   yes   lower bound of a column (-1e20: none)
 *   "UB"               real     index, array   yes   upper bound of a column (1e20: none)
 *   "Obj"              real     index, array   yes   objective coefficient of a column
 *   "LHS"              real     index, array   yes   lower side of a linear row
 *   "RHS"              real     index, array   yes   upper side of a linear row
 *   "PrimalSoln"       real     index, array   array value of a column in the solution
 *   "DualSoln"         real     index, array   no    dual value of a row
 *   "Activity"         real     index, array   no    value of a row's linear form
 *   "ReducedCost"      real     index, array   no    reduced cost of a column
 *   "SymMatPrimalSoln" real     symmetric      no    entries of a matrix variable's value
 */
/* Sets a string attribute of the model. */
TVX_API TvxResult Tvx_setStrAttr(Tvx_Mdl* model, const char* name, const char* value);
/* Copies a string attribute into buffer. */
TVX_API TvxResult Tvx_getStrAttr(Tvx_Mdl* model, const char* name, int bufferSize,
                                 char* buffer);
/* Sets the string attribute of one row or column. */
TVX_API TvxResult Tvx_setStrAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                      const char* value);
/* Copies the string attribute of one row or column into buffer. */
TVX_API TvxResult Tvx_getStrAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                      int bufferSize, char* buffer);
/* Sets an integer attribute of the model. */
TVX_API TvxResult Tvx_setIntAttr(Tvx_Mdl* model, const char* name, int value);
/* Reads an integer attribute of the model or its last result. */
TVX_API TvxResult Tvx_getIntAttr(Tvx_Mdl* model, const char* name, int* value);
/* Sets the integer attribute of one row or column. */
TVX_API TvxResult Tvx_setIntAttrIndex(Tvx_Mdl* model, const char* name, int index, int value);
/* Reads the integer attribute of one row or column (e.g. "ColIIS", "RowIIS"). */
TVX_API TvxResult Tvx_getIntAttrIndex(Tvx_Mdl* model, const char* name, int index, int* value);
/* Sets the integer attribute of count rows or columns from first on. */
TVX_API TvxResult Tvx_setIntAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                      const int* values);
/* Reads the integer attribute of count rows or columns from first on. */
TVX_API TvxResult Tvx_getIntAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                      int* values);
/* Sets a real attribute of the model. */
TVX_API TvxResult Tvx_setRealAttr(Tvx_Mdl* model, const char* name, double value);
/* Reads a real attribute of the model or its last result. */
TVX_API TvxResult Tvx_getRealAttr(Tvx_Mdl* model, const char* name, double* value);
/* Sets the real attribute of one row or column. */
TVX_API TvxResult Tvx_setRealAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                       double value);
/* Reads the real attribute of one row or column. */
TVX_API TvxResult Tvx_getRealAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                       double* value);
/* Sets the real attribute of count rows or columns from first on. */
TVX_API TvxResult Tvx_setRealAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                       const double* values);
/* Reads the real attribute of count rows or columns from first on. */
TVX_API TvxResult Tvx_getRealAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                       double* values);
/* Entries (rows, cols) of a matrix attribute of symmetric matrix variable matIndex. */
TVX_API TvxResult Tvx_getRealAttrSymMat(Tvx_Mdl* model, const char* name, int matIndex,
                                        int count, const int* rows, const int* cols,
                                        double* values);

/* ---- Version and banner */
/* The version as major * 10000 + minor * 100 + patch. */
TVX_API int Tvx_getVersion(void);
/* Copies the banner text into buffer (at most length bytes with its zero). */
TVX_API void Tvx_getBanner(char* buffer, int length);

#ifdef __cplusplus
}
#endif

#endif /* TARVEX_H */
