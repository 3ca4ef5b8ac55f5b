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

/* Bounds and sides at or beyond +-1e20 are infinite and are read back as +-1e20.
 * Arrays named "names" hold one zero-terminated text per entry. Counts of zero or less do
 * nothing. A list call stops at its first failing entry and returns its code; the entries
 * before it stay done. */

/* ---- Life cycle */
TVX_API TvxResult Tvx_createEnv(Tvx_Env** env);
TVX_API void Tvx_freeEnv(Tvx_Env** env);
/* -11 or -12 (installation check) still create the model and store it in *model. */
TVX_API TvxResult Tvx_createMdl(Tvx_Mdl** model);
TVX_API TvxResult Tvx_createMdlWithEnv(Tvx_Mdl** model, Tvx_Env* env);
TVX_API void Tvx_freeMdl(Tvx_Mdl** model);
/* A new model with the source's parameters and model, without result; null on failure. */
TVX_API Tvx_Mdl* Tvx_copyMdl(Tvx_Mdl* source);
/* Column-compressed input; minimize non-zero minimises, zero maximises. */
TVX_API TvxResult Tvx_loadModel(Tvx_Mdl* model, int numCols, int numRows, const int* colStarts,
                                const int* rowIndices, const double* values,
                                const double* colLower, const double* colUpper,
                                const double* objective, const int* integers,
                                double objOffset, int minimize, const double* rowLower,
                                const double* rowUpper, const char* const* colNames,
                                const char* const* rowNames);

/* ---- Building */
TVX_API TvxResult Tvx_addCol(Tvx_Mdl* model, double lower, double upper, double obj, int count,
                             const int* rowIndices, const double* values, const char* name,
                             int isInteger);
TVX_API TvxResult Tvx_addCols(Tvx_Mdl* model, int count, const double* lower,
                              const double* upper, const double* obj, const int* colStarts,
                              const int* rowIndices, const double* values,
                              const char* const* names, const int* integers);
TVX_API TvxResult Tvx_addRow(Tvx_Mdl* model, double lhs, double rhs, int count,
                             const int* colIndices, const double* values, const char* name);
TVX_API TvxResult Tvx_addRows(Tvx_Mdl* model, int count, const double* lhs, const double* rhs,
                              const int* rowStarts, const int* colIndices, const double* values,
                              const char* const* names);
TVX_API TvxResult Tvx_addIndicator(Tvx_Mdl* model, int indCol, int indVal, double lhs,
                                   double rhs, int count, const int* colIndices,
                                   const double* values, const char* name);
TVX_API TvxResult Tvx_addIndicatorName(Tvx_Mdl* model, const char* indColName, int indVal,
                                       double lhs, double rhs, int count, const int* colIndices,
                                       const double* values, const char* rowName);
TVX_API TvxResult Tvx_addIndicators(Tvx_Mdl* model, int count, const int* indCols,
                                    const char* indVals, const double* lhs, const double* rhs,
                                    const int* rowStarts, const int* colIndices,
                                    const double* values, const char* const* names);
TVX_API TvxResult Tvx_addSOS(Tvx_Mdl* model, int count, int type, const int* members,
                             const double* weights);
TVX_API TvxResult Tvx_addSOSs(Tvx_Mdl* model, int numSets, int numMembers, const int* types,
                              const int* setStarts, const int* members, const double* weights);
TVX_API TvxResult Tvx_addSymMat(Tvx_Mdl* model, int dim, const char* name);
TVX_API TvxResult Tvx_addSymMats(Tvx_Mdl* model, int count, const int* dims,
                                 const char* const* names);
TVX_API TvxResult Tvx_replaceSymMatObjs(Tvx_Mdl* model, int matIndex, int count,
                                        const int* rows, const int* cols, const double* values);
TVX_API TvxResult Tvx_replaceSymMatElements(Tvx_Mdl* model, int row, int matIndex, int count,
                                            const int* rows, const int* cols,
                                            const double* values);

/* ---- Reading and writing single values, by list */
TVX_API TvxResult Tvx_getObjs(Tvx_Mdl* model, int count, const int* cols, double* values);
TVX_API TvxResult Tvx_setObjs(Tvx_Mdl* model, int count, const int* cols, const double* values);
TVX_API TvxResult Tvx_getLbs(Tvx_Mdl* model, int count, const int* cols, double* values);
TVX_API TvxResult Tvx_setLbs(Tvx_Mdl* model, int count, const int* cols, const double* values);
TVX_API TvxResult Tvx_getUbs(Tvx_Mdl* model, int count, const int* cols, double* values);
TVX_API TvxResult Tvx_setUbs(Tvx_Mdl* model, int count, const int* cols, const double* values);
TVX_API TvxResult Tvx_getIntegers(Tvx_Mdl* model, int count, const int* cols, int* flags);
TVX_API TvxResult Tvx_setIntegers(Tvx_Mdl* model, int count, const int* cols, const int* flags);
TVX_API TvxResult Tvx_getLhss(Tvx_Mdl* model, int count, const int* rows, double* values);
TVX_API TvxResult Tvx_setLhss(Tvx_Mdl* model, int count, const int* rows, const double* values);
TVX_API TvxResult Tvx_getLhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        double* values);
TVX_API TvxResult Tvx_setLhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        const double* values);
TVX_API TvxResult Tvx_getRhss(Tvx_Mdl* model, int count, const int* rows, double* values);
TVX_API TvxResult Tvx_setRhss(Tvx_Mdl* model, int count, const int* rows, const double* values);
TVX_API TvxResult Tvx_getRhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        double* values);
TVX_API TvxResult Tvx_setRhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        const double* values);
TVX_API TvxResult Tvx_getElements(Tvx_Mdl* model, int count, const int* rows, const int* cols,
                                  double* values);
TVX_API TvxResult Tvx_setElements(Tvx_Mdl* model, int count, const int* rows, const int* cols,
                                  const double* values);
TVX_API TvxResult Tvx_getIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                           const int* cols, double* values);
TVX_API TvxResult Tvx_setIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                           const int* cols, const double* values);
TVX_API TvxResult Tvx_deleteElements(Tvx_Mdl* model, int count, const int* rows, const int* cols);
TVX_API TvxResult Tvx_deleteIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                              const int* cols);
TVX_API TvxResult Tvx_setColNames(Tvx_Mdl* model, int count, const int* cols,
                                  const char* const* names);
TVX_API TvxResult Tvx_setRowNames(Tvx_Mdl* model, int count, const int* rows,
                                  const char* const* names);
TVX_API TvxResult Tvx_setIndicatorNames(Tvx_Mdl* model, int count, const int* rows,
                                        const char* const* names);
TVX_API TvxResult Tvx_getQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                           const int* colsJ, double* values);
TVX_API TvxResult Tvx_setQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                           const int* colsJ, const double* values);
TVX_API TvxResult Tvx_deleteQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                              const int* colsJ);
TVX_API TvxResult Tvx_getQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                      const int* colsI, const int* colsJ,
                                                      double* values);
TVX_API TvxResult Tvx_setQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                      const int* colsI, const int* colsJ,
                                                      const double* values);
TVX_API TvxResult Tvx_getQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                            const char* rowName,
                                                            const int* colsI, const int* colsJ,
                                                            double* values);
TVX_API TvxResult Tvx_setQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                            const char* rowName,
                                                            const int* colsI, const int* colsJ,
                                                            const double* values);
TVX_API TvxResult Tvx_getQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                      const int* rows, const int* colsI,
                                                      const int* colsJ, double* values);
TVX_API TvxResult Tvx_setQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                      const int* rows, const int* colsI,
                                                      const int* colsJ, const double* values);
TVX_API TvxResult Tvx_deleteQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                         const int* colsI, const int* colsJ);
TVX_API TvxResult Tvx_deleteQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                               const char* rowName,
                                                               const int* colsI,
                                                               const int* colsJ);
TVX_API TvxResult Tvx_deleteQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                         const int* rows, const int* colsI,
                                                         const int* colsJ);

/* ---- Whole-model queries and settings */
TVX_API int Tvx_getNumCols(Tvx_Mdl* model);
TVX_API int Tvx_getNumRows(Tvx_Mdl* model);
TVX_API int Tvx_getNumIndicators(Tvx_Mdl* model);
TVX_API int Tvx_getNumSOSs(Tvx_Mdl* model);
TVX_API int Tvx_getNumElements(Tvx_Mdl* model);
TVX_API int Tvx_getNumElementsIndicators(Tvx_Mdl* model);
TVX_API int Tvx_isMinObjSense(Tvx_Mdl* model);
TVX_API int Tvx_isMaxObjSense(Tvx_Mdl* model);
TVX_API void Tvx_setMinObjSense(Tvx_Mdl* model);
TVX_API void Tvx_setMaxObjSense(Tvx_Mdl* model);
TVX_API double Tvx_getObjOffset(Tvx_Mdl* model);
TVX_API void Tvx_setObjOffset(Tvx_Mdl* model, double offset);
TVX_API TvxResult Tvx_relaxIntegrality(Tvx_Mdl* model);
/* starts gets count + 1 entries; at most capacity entries are written; *total gets the full
 * entry count. */
TVX_API TvxResult Tvx_getCols(Tvx_Mdl* model, int count, const int* cols, int* colStarts,
                              int* rowIndices, double* values, int capacity, int* total);
TVX_API TvxResult Tvx_getRows(Tvx_Mdl* model, int count, const int* rows, int* rowStarts,
                              int* colIndices, double* values, int capacity, int* total);
TVX_API TvxResult Tvx_getIndicators(Tvx_Mdl* model, int count, const int* rows, int* rowStarts,
                                    int* colIndices, double* values, int capacity, int* total);
/* setStarts gets numSets entries; *total the member count of the sets. */
TVX_API TvxResult Tvx_getSOSs(Tvx_Mdl* model, int first, int numSets, int* total, int* types,
                              int* setStarts, int* members, double* weights);
TVX_API TvxResult Tvx_getColName(Tvx_Mdl* model, int col, char* buffer, int bufferSize,
                                 int* nameLength);
TVX_API TvxResult Tvx_getRowName(Tvx_Mdl* model, int row, char* buffer, int bufferSize,
                                 int* nameLength);
TVX_API TvxResult Tvx_getIndicatorName(Tvx_Mdl* model, int row, char* buffer, int bufferSize,
                                       int* nameLength);
TVX_API int Tvx_getColIndex(Tvx_Mdl* model, const char* name);
TVX_API int Tvx_getRowIndex(Tvx_Mdl* model, const char* name);
TVX_API int Tvx_getIndicatorIndex(Tvx_Mdl* model, const char* name);
/* Deleting by list deletes each listed index once, from the largest down. */
TVX_API TvxResult Tvx_deleteCol(Tvx_Mdl* model, int col);
TVX_API TvxResult Tvx_deleteCols(Tvx_Mdl* model, int count, const int* cols);
TVX_API TvxResult Tvx_deleteRow(Tvx_Mdl* model, int row);
TVX_API TvxResult Tvx_deleteRows(Tvx_Mdl* model, int count, const int* rows);
TVX_API TvxResult Tvx_deleteIndicatorRow(Tvx_Mdl* model, int row);
TVX_API TvxResult Tvx_deleteIndicatorRows(Tvx_Mdl* model, int count, const int* rows);
TVX_API TvxResult Tvx_deleteSOSs(Tvx_Mdl* model, int count, const int* sets);
TVX_API TvxResult Tvx_deleteAllElements(Tvx_Mdl* model);
TVX_API TvxResult Tvx_deleteAllQuadraticElements(Tvx_Mdl* model);
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintKElements(Tvx_Mdl* model, int row);
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintKElementsbyName(Tvx_Mdl* model,
                                                                  const char* rowName);
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintsElements(Tvx_Mdl* model);

/* ---- Solving and status
 * Until the solve driver is built, Tvx_solveProb and Tvx_computeIIS return -9012
 * ("Optimization solver is not available for the input model."). */
TVX_API TvxResult Tvx_solveProb(Tvx_Mdl* model);
TVX_API TvxResult Tvx_computeIIS(Tvx_Mdl* model);
TVX_API TvxResult Tvx_displayResults(Tvx_Mdl* model);
TVX_API int Tvx_getStatus(Tvx_Mdl* model);
/* The buffers must hold TVX_EXPLAIN_BUFSIZE bytes; the model handle is not used. */
TVX_API void Tvx_explainStatus(Tvx_Mdl* model, int status, char* buffer);
TVX_API void Tvx_explainResult(Tvx_Mdl* model, TvxResult code, char* buffer);

/* ---- Files
 * Until the file layer is built, the readers return -1001 and the writers -1002. */
TVX_API TvxResult Tvx_readProb(Tvx_Mdl* model, const char* fileName);
TVX_API TvxResult Tvx_writeProb(Tvx_Mdl* model, const char* fileName);
TVX_API TvxResult Tvx_writeSoln(Tvx_Mdl* model, const char* fileName);
/* Task files (".tvx"): the model, its public parameters (never "Remote/Token") and its last
 * solution, each part written or read only when its flag is non-zero. A write replaces the
 * file only when complete (-1002 leaves an existing file as it was). A read checks the whole
 * file before the model changes: -1001 for a damaged or truncated file, -1101 for another
 * format version; "Remote/Server" and "Remote/File/..." of a file are not applied. */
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
TVX_API TvxResult Tvx_setLogToConsole(Tvx_Mdl* model, int flag);
TVX_API TvxResult Tvx_setLogFile(Tvx_Mdl* model, const char* fileName);
TVX_API TvxResult Tvx_setLogCallback(Tvx_Mdl* model, Tvx_LogCallback callback, void* userdata);

/* ---- Mixed-integer callbacks */
TVX_API TvxResult Tvx_setCallback(Tvx_Mdl* model, Tvx_MipCallback callback, void* userdata);
TVX_API TvxResult Tvx_getCallback(Tvx_Mdl* model, Tvx_MipCallback* callback);
/* what: 3 to 5, else -5000. */
TVX_API TvxResult Tvx_cbget(void* cbdata, int what, void* arg1, void* arg2);
/* sense 'L' or 'G' (either case), else -5002. */
TVX_API TvxResult Tvx_cbcut(void* cbdata, void* arg1, void* arg2, void* arg3, char sense,
                            double rhs);
TVX_API TvxResult Tvx_cbsolution(void* cbdata, const double* solution, double* objective,
                                 void* arg);
TVX_API TvxResult Tvx_cbbranch(void* cbdata, void* arg1, void* arg2, void* arg3);

/* ---- Parameters (names are exact and case-sensitive) */
TVX_API TvxResult Tvx_setIntParam(Tvx_Mdl* model, const char* name, int value);
TVX_API TvxResult Tvx_getIntParam(Tvx_Mdl* model, const char* name, int* value);
TVX_API TvxResult Tvx_setRealParam(Tvx_Mdl* model, const char* name, double value);
TVX_API TvxResult Tvx_getRealParam(Tvx_Mdl* model, const char* name, double* value);
TVX_API TvxResult Tvx_setStrParam(Tvx_Mdl* model, const char* name, const char* value);
TVX_API TvxResult Tvx_getStrParam(Tvx_Mdl* model, const char* name, int bufferSize,
                                  char* buffer);

/* ---- Attributes (names are exact and case-sensitive) */
TVX_API TvxResult Tvx_setStrAttr(Tvx_Mdl* model, const char* name, const char* value);
TVX_API TvxResult Tvx_getStrAttr(Tvx_Mdl* model, const char* name, int bufferSize,
                                 char* buffer);
TVX_API TvxResult Tvx_setStrAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                      const char* value);
TVX_API TvxResult Tvx_getStrAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                      int bufferSize, char* buffer);
TVX_API TvxResult Tvx_setIntAttr(Tvx_Mdl* model, const char* name, int value);
TVX_API TvxResult Tvx_getIntAttr(Tvx_Mdl* model, const char* name, int* value);
TVX_API TvxResult Tvx_setIntAttrIndex(Tvx_Mdl* model, const char* name, int index, int value);
TVX_API TvxResult Tvx_getIntAttrIndex(Tvx_Mdl* model, const char* name, int index, int* value);
TVX_API TvxResult Tvx_setIntAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                      const int* values);
TVX_API TvxResult Tvx_getIntAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                      int* values);
TVX_API TvxResult Tvx_setRealAttr(Tvx_Mdl* model, const char* name, double value);
TVX_API TvxResult Tvx_getRealAttr(Tvx_Mdl* model, const char* name, double* value);
TVX_API TvxResult Tvx_setRealAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                       double value);
TVX_API TvxResult Tvx_getRealAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                       double* value);
TVX_API TvxResult Tvx_setRealAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                       const double* values);
TVX_API TvxResult Tvx_getRealAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                       double* values);
TVX_API TvxResult Tvx_getRealAttrSymMat(Tvx_Mdl* model, const char* name, int matIndex,
                                        int count, const int* rows, const int* cols,
                                        double* values);

/* ---- Version and banner */
TVX_API int Tvx_getVersion(void);
TVX_API void Tvx_getBanner(char* buffer, int length);

#ifdef __cplusplus
}
#endif

#endif /* TARVEX_H */
