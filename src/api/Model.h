#pragma once
// The model behind a Tvx_Mdl handle: the editable store, the problem data built from it,
// the result of the last solve, run control, logger, cached matrix copies and the model's
// own parameters. Every operation returns a result code; none lets an exception escape
// unless its comment says so.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "api/Environment.h"
#include "core/Logging.h"
#include "core/ResultCodes.h"
#include "core/RunControl.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ModelStore.h"
#include "model/ProblemData.h"

namespace Tarvo {

// Interface infinity: bounds and sides at or beyond it are infinite.
inline constexpr double kInterfaceInfinity = 1e20;

inline double toStoreLower(double x) { return x <= -kInterfaceInfinity ? -kStoreInfinity : x; }
inline double toStoreUpper(double x) { return x >= kInterfaceInfinity ? kStoreInfinity : x; }
inline double toInterfaceLower(double x) { return x <= -kInterfaceInfinity ? -kInterfaceInfinity : x; }
inline double toInterfaceUpper(double x) { return x >= kInterfaceInfinity ? kInterfaceInfinity : x; }

// Where the bounds and sides of new or changed lines come from. A host's values at or beyond
// 1e20 are infinite, so its lower value there is +infinity and its upper value at or below
// -1e20 is -infinity: no point meets such a line and no model file can hold it. Problem data
// (a file read, a task) holds values up to 1e100 as finite ones and is taken as it is.
enum class SideSource { Host, ProblemData };

// Values the model holds: bounds and sides may be infinite but are numbers and, from a host,
// not infinite the wrong way; coefficients (objective, matrix, quadratic, weights) are finite
// numbers. The side faults say why a lower (upper) bound or side cannot enter the model, such
// as "1e+30 is +infinity (at or above 1e20)" or "nan is not a number"; empty when it can.
std::string lowerSideFault(double x, SideSource source = SideSource::Host);
std::string upperSideFault(double x, SideSource source = SideSource::Host);
inline bool isCoefficient(double x) { return std::isfinite(x); }
// The shortest text that reads back as x ("1e+30", "0.1", "nan").
std::string valueText(double x);
// The reason of a refused index: "Column index 7 is out of range (the model has 5 columns)";
// `holder` is what has the lines (kLastSolve for the result's).
inline constexpr const char* kLastSolve = "the last solve";
std::string indexOutOfRange(const char* kind, int64_t index, int64_t count, const char* what,
                            const char* holder = "the model");
// The position of the first of n values that is not finite; n when all are (or for a null
// array).
int64_t firstNonFinite(int64_t n, const double* values);

class Model {
public:
    Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    virtual ~Model();

    // ---- the two forms of the model and the derived state
    // Rebuilds a stale store from the problem data, keeping the result; returns 0.
    TvxResult ensureStoreLoaded();
    void resetStore();
    // The model as a failed read leaves it: an empty store, no problem data, no result.
    void becomeEmpty();
    // Drops the result unless keepResult is set.
    void dropResult();
    void dropMatrixCopies();
    void rebuildMatrixCopies();
    void rebuildRowMatrix();
    // Rebuilds the copies that no longer fit the store, then folds expanded matrix columns.
    void refreshMatrixCopies();

    // Installs problem data from caller arrays (CSC, interface infinity); 0 or -2000, and
    // the model unchanged when the arrays are malformed.
    TvxResult loadArrays(int32_t numColumns, int32_t numRows, const int32_t* columnStarts,
                         const int32_t* rowIndices, const double* values, const double* lower,
                         const double* upper, const double* objective, const uint8_t* integrality,
                         double objectiveConstant, bool minimise, const double* rowLower,
                         const double* rowUpper, const char* const* columnNames,
                         const char* const* rowNames);
    // Takes the parameters and the model of `source` (this is a new, empty model).
    TvxResult copyFrom(Model& source);

    // ---- conversion between store and problem data
    TvxResult buildProblemData();
    TvxResult loadStoreFromProblemData(bool withMatrix, bool withQuadratic);
    // Copies a run's basis bytes (columns, then rows) into the model's result.
    void copyBasisFromRun(const ModelResult* runResult);

    // ---- parameters
    TvxResult setIntParam(const char* name, int32_t value);
    TvxResult getIntParam(const char* name, int32_t& value);
    TvxResult setRealParam(const char* name, double value);
    TvxResult getRealParam(const char* name, double& value);
    TvxResult setStrParam(const char* name, std::string value);
    TvxResult getStrParam(const char* name, std::string& value);
    ParameterSet& parameters() { return ownEnvironment.parameters(); }
    // The reason of a refused parameter name for a call of the given type ("an integer").
    std::string parameterNameFault(const char* name, const char* type);

    // ---- linear part
    TvxResult addColumn(double lower, double upper, double objective, int32_t n,
                        const int32_t* rowIndices, const double* values, const char* name,
                        bool isInteger);
    TvxResult addColumns(int32_t count, const double* lower, const double* upper,
                         const double* objective, const int32_t* starts, const int32_t* rowIndices,
                         const double* values, const char* const* names, const uint8_t* integrality,
                         SideSource source = SideSource::Host);
    TvxResult addRow(double lower, double upper, int32_t n, const int32_t* columnIndices,
                     const double* values, const char* name);
    TvxResult addRows(int32_t count, const double* lower, const double* upper,
                      const int32_t* starts, const int32_t* columnIndices, const double* values,
                      const char* const* names, SideSource source = SideSource::Host);
    TvxResult getColumns(int32_t count, const int32_t* columns, int32_t* starts,
                         int32_t* rowIndices, double* values, int32_t capacity, int32_t* total);
    TvxResult getRowsOfKind(int32_t count, const int32_t* positions, int32_t* starts,
                            int32_t* columnIndices, double* values, int32_t capacity,
                            int32_t* total, int32_t kind);
    void setMinObjSense();
    void setMaxObjSense();
    void setObjOffset(double constant);
    bool isMinObjSense();
    bool isMaxObjSense();
    double getObjOffset();
    TvxResult getObjCoef(int32_t column, double& value);
    TvxResult setObjCoef(int32_t column, double value);
    TvxResult getLowerBound(int32_t column, double& value);
    TvxResult getUpperBound(int32_t column, double& value);
    TvxResult setLowerBound(int32_t column, double value);
    TvxResult setUpperBound(int32_t column, double value);
    TvxResult getLhsOfKind(int32_t position, double& value, int32_t kind);
    TvxResult getRhsOfKind(int32_t position, double& value, int32_t kind);
    TvxResult setLhsOfKind(int32_t position, double value, int32_t kind);
    TvxResult setRhsOfKind(int32_t position, double value, int32_t kind);
    TvxResult getElementOfKind(int32_t position, int32_t column, double& value, int32_t kind);
    TvxResult setElementOfKind(int32_t position, int32_t column, double value, int32_t kind);
    TvxResult deleteElementOfKind(int32_t position, int32_t column, int32_t kind);
    // Removes every matrix entry of both row kinds and keeps everything else.
    TvxResult deleteAllElements();
    TvxResult getInteger(int32_t column, uint8_t& flag);
    TvxResult setInteger(int32_t column, bool flag);
    TvxResult relaxIntegrality();
    TvxResult getColName(int32_t column, char* buffer, int32_t length, int32_t* nameLength);
    TvxResult setColName(int32_t column, const char* name);
    TvxResult getRowNameOfKind(int32_t position, char* buffer, int32_t length,
                               int32_t* nameLength, int32_t kind);
    TvxResult setRowNameOfKind(int32_t position, const char* name, int32_t kind);
    int32_t getColIndex(const char* name);
    int32_t getRowIndexOfKind(const char* name, int32_t kind);
    TvxResult deleteColumn(int32_t column);
    TvxResult deleteRowOfKind(int32_t position, int32_t kind);
    TvxResult copyProbName(char* buffer, int32_t length);
    TvxResult setProbName(const char* name);
    TvxResult getColBasis(int32_t column, int32_t& status);
    TvxResult setColBasis(int32_t column, int32_t status);
    TvxResult getRowBasis(int32_t row, int32_t& status);
    TvxResult setRowBasis(int32_t row, int32_t status);
    TvxResult getColIis(int32_t column, int32_t& mark);
    TvxResult getRowIis(int32_t row, int32_t& mark);
    int32_t countIntegerColumns();

    // ---- quadratic parts, SOS sets, indicators, symmetric matrices
    TvxResult getQElement(int32_t i, int32_t j, double& value);
    TvxResult setQElement(int32_t i, int32_t j, double value);
    TvxResult deleteQElement(int32_t i, int32_t j);
    // Removes every quadratic-objective entry and keeps everything else.
    TvxResult deleteAllQElements();
    TvxResult getQcElement(int32_t k, int32_t i, int32_t j, double& value);
    TvxResult getQcElementByName(const char* name, int32_t i, int32_t j, double& value);
    TvxResult setQcElement(int32_t k, int32_t i, int32_t j, double value);
    TvxResult setQcElementByName(const char* name, int32_t i, int32_t j, double value);
    TvxResult deleteQcElement(int32_t k, int32_t i, int32_t j);
    TvxResult deleteQcElementByName(const char* name, int32_t i, int32_t j);
    TvxResult clearQc(int32_t k);
    TvxResult clearQcByName(const char* name);
    TvxResult clearAllQcs();
    TvxResult addSos(int32_t count, int32_t type, const int32_t* members, const double* weights);
    // The checks of a new SOS set, which change nothing: weights finite, members given, inside
    // the columns and each named once (-2000), type 1 or 2; 0 or the code of addSos with a log
    // line. `set` numbers the set in its call for the lines (-1: a call of one set).
    TvxResult checkSos(int32_t count, int32_t type, const int32_t* members, const double* weights,
                       int32_t set = -1);
    TvxResult getSosSets(int32_t first, int32_t count, int32_t* total, int32_t* types,
                         int32_t* starts, int32_t* members, double* weights);
    TvxResult deleteSos(int32_t k);
    TvxResult addIndicator(int32_t column, int32_t value, double lower, double upper, int32_t n,
                           const int32_t* columnIndices, const double* values, const char* name);
    TvxResult addIndicatorByName(const char* columnName, int32_t value, double lower,
                                 double upper, int32_t n, const int32_t* columnIndices,
                                 const double* values, const char* rowName);
    TvxResult addIndicators(int32_t count, const int32_t* columns, const uint8_t* required,
                            const double* lower, const double* upper, const int32_t* starts,
                            const int32_t* columnIndices, const double* values,
                            const char* const* names);
    TvxResult addSymMats(int32_t count, const int32_t* dimensions, const char* const* names);
    TvxResult replaceSymMatObjs(int32_t matrix, int32_t n, const int32_t* rows,
                                const int32_t* columns, const double* values);
    TvxResult replaceSymMatElements(int32_t row, int32_t matrix, int32_t n, const int32_t* rows,
                                    const int32_t* columns, const double* values);
    // -2006 (with a log line) unless the index names a symmetric-matrix variable; raises
    // ErrorException when the store cannot be loaded.
    TvxResult checkSymMatIndex(int32_t matrix);

    // Every refused call writes one line through the model's logger that names what it
    // refused: "<reason>: refused.", and returns `code`.
    TvxResult refuse(TvxResult code, const std::string& reason);
    // "No solution to read: the model's status is UNKNOWN" and the like.
    std::string noSolutionReason() const;

    // ---- solution access
    TvxResult getPrimalSoln(int32_t column, double& value);
    TvxResult setPrimalSoln(int32_t column, double value);
    TvxResult getDualSoln(int32_t row, double& value);
    TvxResult getDualSolnArray(int32_t first, int32_t count, double* values);
    TvxResult getPrimalSolnArray(int32_t first, int32_t count, double* values);
    TvxResult getActivityArray(int32_t first, int32_t count, double* values);
    TvxResult getReducedCostArray(int32_t first, int32_t count, double* values);
    TvxResult getSymMatPrimalSoln(int32_t matrix, int32_t count, const int32_t* rows,
                                  const int32_t* columns, double* values);
    // True when the result is infeasible and carries IIS marks.
    bool hasIis();
    TvxResult displayResults();

    // ---- model, solution and basis files (defined with the file formats in src/io)
    TvxResult readMpsFile(const char* fileName);
    TvxResult readLpFile(const char* fileName);
    TvxResult readSdpaFile(const char* fileName);
    TvxResult writeModelFile(const char* fileName);
    TvxResult writeLpFile(const char* fileName);
    TvxResult writeIisLpFile(const char* fileName);
    TvxResult writeSdpaFile(const char* fileName);
    TvxResult writeSolutionFile(const char* fileName);
    TvxResult writeBasisFile(const char* fileName);

    // ---- solving (the solve driver)
    TvxResult solve();
    TvxResult computeIIS();

    // Fields, in the order in which the model is laid out (destroyed in reverse).
    std::unique_ptr<ModelStore> store;
    std::unique_ptr<ProblemData> problem;
    std::unique_ptr<ModelResult> result;  // null reads as status 0
    std::unique_ptr<RunControl> runControl;
    SolverLogger logger;
    std::unique_ptr<CompressedSparseMatrix> columnMatrix;
    std::unique_ptr<CompressedSparseMatrix> rowMatrix;
    std::unique_ptr<CompressedSparseMatrix> quadraticMatrix;
    bool storeIsStale = false;  // the problem data is the current form
    bool keepResult = false;    // set while a stale store is rebuilt
    // The length of the last solve, which the summary of a run that left no result reports.
    double lastSolveSeconds = 0.0;
    Environment* sharedEnvironment = nullptr;
    Environment ownEnvironment;
    // Set while an interface call works on the model (ModelSeat, api/Handles.h).
    std::atomic<bool> inCall{false};

private:
    // The index checks of the operations: 0, or the code with a log line naming the index.
    TvxResult checkColumn(int32_t column);
    // Logs "<what> <value> refused." and returns -2000: the value cannot enter the model.
    TvxResult refuseValue(const std::string& what, double value);
    // Logs "<reason>: refused." and returns -2000.
    TvxResult refuseLine(const std::string& reason) { return refuse(-2000, reason); }
    // Inside a catch block: the code of a line the store could not add (-2 out of memory),
    // with a log line; `label` names the line ("Row 2").
    TvxResult refuseFailedAdd(const std::string& label);
    // Refuses a lower (upper) bound or side that cannot enter the model (lowerSideFault,
    // upperSideFault); `kind`, `index` and `what` name it ("Column", 3, "lower bound"), the
    // text made only for a refusal.
    TvxResult checkLowerSide(const char* kind, int64_t index, const char* what, double value,
                             SideSource source = SideSource::Host);
    TvxResult checkUpperSide(const char* kind, int64_t index, const char* what, double value,
                             SideSource source = SideSource::Host);
    // The checks of a new column (its index), row (its position among the linear rows) or
    // their entries: values the model can hold, entries given for a positive count, indices
    // from 0 to 2147483646 (one beyond the last line creates the lines up to it), each once.
    // 0, or -2000 with a log line naming the fault.
    TvxResult checkNewColumn(int64_t index, double lower, double upper, double objective, int32_t n,
                             const int32_t* rowIndices, const double* values, SideSource source);
    TvxResult checkNewRow(int64_t position, double lower, double upper, int32_t n,
                          const int32_t* columnIndices, const double* values, SideSource source);
    TvxResult checkLineEntries(const char* kind, int64_t index, const char* indexName, int32_t n,
                               const int32_t* indices, const double* values);
    // The starts of a list of new lines (count + 1 of them): from 0 on, never decreasing.
    TvxResult checkLineStarts(const char* kind, int64_t first, int32_t count, const int32_t* starts);
    // Appends a checked line to the store (raises what the store raises).
    void appendColumn(double lower, double upper, double objective, int32_t n, const int32_t* rowIndices,
                      const double* values, const char* name, bool isInteger);
    void appendRow(double lower, double upper, int32_t n, const int32_t* columnIndices, const double* values,
                   const char* name);
    // Takes back the lines beyond the first `rows` rows and `columns` columns: a call that
    // failed part way leaves the model as it found it.
    void dropLinesFrom(int32_t rows, int32_t columns);
    // The full row index of a position of a kind, or the code for a bad position.
    TvxResult rowOfKind(int32_t position, int32_t kind, int32_t& row);
    // The row of a linear-row name for the quadratic-constraint functions, or -2002.
    TvxResult linearRowByName(const char* name, int32_t& row);
    // A row of the full list that is a linear row, or -2002.
    TvxResult storeRowCheck(int32_t row);
    // The binary column of a new indicator row: inside the first `columns` columns, or -2022.
    TvxResult checkIndicatorColumn(int32_t column, int64_t columns);
    // Adds a checked indicator row on the checked binary column: the row and its record, or
    // neither.
    TvxResult addIndicatorRow(int32_t column, uint8_t required, double lower, double upper, int32_t n,
                              const int32_t* columnIndices, const double* values, const char* name);
    // An entry (row, column) of symmetric matrix `matrix` of the given dimension: 0, -2007 or
    // -2008 with a log line.
    TvxResult checkSymMatEntry(int32_t matrix, int32_t dimension, int32_t row, int32_t column);
    // The n entries given for a valid symmetric matrix: arrays present, positions inside its
    // dimension, values finite.
    TvxResult checkSymMatEntries(int32_t matrix, int32_t n, const int32_t* rows, const int32_t* columns,
                                 const double* values);
    bool matrixCopiesFit() const;
    bool rowMatrixFits() const;
    bool hasIndicatorColumn(int32_t column) const;
    TvxResult setQcEntry(int32_t row, int32_t i, int32_t j, double value);
    TvxResult deleteQcEntry(int32_t row, int32_t i, int32_t j);
    TvxResult removeQcOfRow(int32_t row);
    // Status 1 or 5, else -3000 with a log line; then the store loaded.
    TvxResult requireSolution();
    int32_t resultColumns() const;
    // Why a row (column) of the result cannot be read (outside it, or an indicator row, which
    // has no dual value); empty when it can.
    std::string resultRowFault(int64_t row) const;
    std::string resultColumnFault(int64_t column) const;
    int32_t resultRows() const;
};

// Building problem data from the store expands its symmetric-matrix variables into columns.
// A caller that builds holds this guard first: when it goes out of scope, on every way out,
// the copies are refreshed and the expanded columns folded back into their variables.
class MatrixVariablesFoldGuard {
public:
    MatrixVariablesFoldGuard(Model& model, bool active) : model_(model), active_(active) {}
    MatrixVariablesFoldGuard(const MatrixVariablesFoldGuard&) = delete;
    MatrixVariablesFoldGuard& operator=(const MatrixVariablesFoldGuard&) = delete;
    ~MatrixVariablesFoldGuard() {
        if (!active_) return;
        try {
            model_.refreshMatrixCopies();
        } catch (...) {
        }
    }

private:
    Model& model_;
    bool active_;
};

// "def_c%10.10d"-style names of columns and rows given without one.
std::string defaultLineName(const char* format, int32_t index);

// The handle types of the interface are the objects' addresses.
inline Model* asModel(void* handle) { return static_cast<Model*>(handle); }

}  // namespace Tarvo
