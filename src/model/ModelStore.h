#pragma once
// The editable form of a model: rows and columns in index order with their bounds,
// names and integrality, the constraint matrix as a pool of elements, the quadratic
// objective and quadratic constraints, SOS sets, indicator constraints and
// symmetric-matrix variables. Indices stay dense: deleting renumbers what follows.
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ElementStore.h"
#include "model/ModelRecords.h"
#include "model/NameIndex.h"

namespace Tarvo {

class ModelStore;

// Infinite bounds and sides as the store keeps them.
inline constexpr double kStoreInfinity = DBL_MAX;

// A symmetric positive-semidefinite matrix variable X with its dense objective matrix C
// (entry (r, c) at r * dimension + c).
struct SymMatVariable {
    int32_t index = 0;
    int32_t dimension = 0;
    std::vector<double> objective;
    std::string name;
};

struct SymMatEntry {
    int32_t i = 0;
    int32_t j = 0;
    double value = 0.0;
    friend bool operator==(const SymMatEntry&, const SymMatEntry&) = default;
};

// The coefficients of matrix variable `matrix` in row `row` (the row gains A . X); both
// triangles present, one entry per (i, j), sorted by j and then by i.
struct SymMatCoefficients {
    int32_t row = 0;
    int32_t matrix = 0;
    std::vector<SymMatEntry> entries;
};

class ModelStoreBase {
public:
    virtual ~ModelStoreBase();
    virtual std::unique_ptr<ModelStore> clone() const = 0;
    virtual int32_t elementSlotCount() const = 0;

    int32_t rowCount() const { return rowCount_; }
    int32_t columnCount() const { return columnCount_; }
    const std::string& problemName() const { return problemName_; }
    const std::string& objectiveName() const { return objectiveName_; }

    double objectiveSense = 1.0;     // 1 minimise, -1 maximise
    double objectiveConstant = 0.0;

protected:
    int32_t rowCount_ = 0;     // linear and indicator rows together
    int32_t columnCount_ = 0;
    std::string problemName_;
    std::string objectiveName_;
};

class ModelStore final : public ModelStoreBase {
public:
    ModelStore();
    ModelStore(const ModelStore&);
    ModelStore& operator=(const ModelStore&);
    ~ModelStore() override;

    std::unique_ptr<ModelStore> clone() const override;
    // Element slots in use, deleted slots waiting for reuse included.
    int32_t elementSlotCount() const override { return matrix_.slots; }

    // ---- linear part
    // Appends a column with n entries (row indices non-negative and distinct, in any
    // order); rows up to the largest index are created. A refused call (bad count,
    // index or repeat) raises ErrorException and leaves the store unchanged.
    void addColumn(int32_t n, const int32_t* rowIndices, const double* values, double lower,
                   double upper, double objective, const char* name, bool isInteger,
                   bool defaultRowNames);
    // Appends a linear row; the mirror image of addColumn.
    void addRow(int32_t n, const int32_t* columnIndices, const double* values, double lower,
                double upper, const char* name, bool defaultColumnNames);
    void setElement(int32_t row, int32_t column, double value);
    double getElement(int32_t row, int32_t column);
    // Deletes one element; its slot, or -1 when there is none.
    int32_t deleteElement(int32_t row, int32_t column);
    void clearColumn(int32_t column);
    void clearRow(int32_t row);
    int32_t compactColumns();
    int32_t compactRows();

    void setColumnLower(int32_t column, double value);
    void setColumnUpper(int32_t column, double value);
    void setObjective(int32_t column, double value);
    void setInteger(int32_t column, uint8_t flag);
    void setRowLower(int32_t row, double value);
    void setRowUpper(int32_t row, double value);
    void setColumnName(int32_t column, const char* name);
    void setRowName(int32_t row, const char* name);
    void setProblemName(const char* text);
    void setObjectiveName(const char* text);
    // Empties both name dictionaries (names are then set again by index).
    void clearNames();
    // Empties the row names' dictionary alone.
    void clearRowNames() { rowNames_.clear(); }
    // For a store without column names yet: the columns are to be named `prefix` followed by
    // their index, entered without a hash table (NameIndex::useIndexedNames); for a model read
    // with one column per matrix entry.
    void useIndexedColumnNames(const char* prefix) { columnNames_.useIndexedNames(prefix); }

    double columnLower(int32_t column) const;
    double columnUpper(int32_t column) const;
    double objective(int32_t column) const;
    bool isInteger(int32_t column) const;
    double rowLower(int32_t row) const;
    double rowUpper(int32_t row) const;
    const char* columnName(int32_t column) const { return columnNames_.nameAt(column); }
    const char* rowName(int32_t row) const { return rowNames_.nameAt(row); }
    int32_t columnIndex(const char* name) const { return columnNames_.lookup(name); }
    int32_t rowIndex(const char* name) const { return rowNames_.lookup(name); }
    int32_t columnNameCount() const { return columnNames_.count(); }
    // Every name of the rows / columns, when each of them has one (NameIndex::everyName).
    const LineNames* everyRowName(int32_t rows) const { return rowNames_.everyName(rows); }
    const LineNames* everyColumnName(int32_t columns) const { return columnNames_.everyName(columns); }
    int32_t rowNameCount() const { return rowNames_.count(); }

    // Dense per-column and per-row arrays (null before the store has any of that kind).
    const double* columnLowers() const { return data(columnLower_); }
    const double* columnUppers() const { return data(columnUpper_); }
    const double* objectives() const { return data(objective_); }
    const uint8_t* integerFlags() const { return data(isInteger_); }
    const double* rowLowers() const { return data(rowLower_); }
    const double* rowUppers() const { return data(rowUpper_); }

    // Row kinds: the interface numbers linear and indicator rows separately.
    int32_t rowKind(int32_t row) const;
    int32_t rowOfKind(int32_t position, int32_t kind) const;
    int32_t positionInKind(int32_t row, int32_t kind) const;
    int32_t countElementsInRowsOfKind(int32_t kind) const;
    int32_t countIntegerColumns() const;

    // Grows capacities (never shrinks).
    void reserve(int32_t rows, int32_t columns, int32_t slots);

    // ---- matrix copies
    // rowCount x columnCount matrix of the live elements (explicit zeros included).
    void buildColumnMatrix(std::unique_ptr<CompressedSparseMatrix>& out);
    // columnCount x columnCount matrix of Q (both triangles); `out` is left untouched
    // when Q has no entry slots.
    void buildQMatrix(std::unique_ptr<CompressedSparseMatrix>& out);
    // One columnCount x columnCount matrix per quadratic constraint, in constraint order.
    void buildQcMatrices(std::vector<std::unique_ptr<CompressedSparseMatrix>>& out);
    // Writes the model as an MPS file (defined with the MPS writer in src/io): compression
    // 1 gzip, 2 bzip2, else as the name's ending says; formatType and pairsPerLine as the
    // writer takes them.
    void writeMps(const std::string& fileName, int compression, int formatType, int pairsPerLine);

    // ---- quadratic objective
    void setQElement(int32_t i, int32_t j, double value);
    double getQElement(int32_t i, int32_t j);
    int32_t deleteQElement(int32_t i, int32_t j);
    int32_t countNonzeroQ() const { return q_.countNonzero(); }
    int32_t qSlotCount() const { return q_.slots; }
    void reserveQ(int32_t columns, int32_t entries);

    // ---- quadratic constraints (at most one per linear row)
    int32_t qcCount() const { return static_cast<int32_t>(qcRow_.size()); }
    int32_t qcRow(int32_t k) const { return qcRow_[k]; }
    int32_t qcIndexOfRow(int32_t row) const;
    void setQcElement(int32_t row, int32_t i, int32_t j, double value);
    double getQcElement(int32_t row, int32_t i, int32_t j);
    int32_t deleteQcElement(int32_t row, int32_t i, int32_t j);
    void removeQc(int32_t row);
    int32_t qcNonzeroCount(int32_t k) const { return qc_[k].countNonzero(); }
    void reserveQc(int32_t constraints, int32_t k, int32_t columns, int32_t entries);

    // ---- SOS sets and indicator constraints
    void addSos(int32_t count, int32_t type, const int32_t* members, const double* weights);
    const SosSet* getSos(int32_t k) const;
    void deleteSos(int32_t k);
    int32_t sosCount() const { return static_cast<int32_t>(sosSets_.size()); }
    // Turns the existing linear row `record.row` into an indicator row and its column
    // into a binary one; an invalid record only logs "Invalid indicator constraint!".
    void addIndicator(const IndicatorRecord& record);
    // Room for `more` records, so that the next `more` calls of addIndicator raise nothing.
    void reserveIndicators(int32_t more);
    int32_t indicatorCount() const { return static_cast<int32_t>(indicators_.size()); }
    const IndicatorRecord* indicators() const { return indicators_.data(); }

    // ---- symmetric-matrix variables and column cone records
    // Appends a variable of dimension d (0 adds nothing; negative or too large raises
    // ErrorException); an empty or null name becomes M_<index>.
    void addSymMat(int32_t dimension, const char* name);
    // Takes back the variables from `count` on (added last, with no coefficients yet).
    void dropSymMatsFrom(int32_t count);
    const SymMatVariable* findSymMat(int32_t index) const;
    int32_t symMatCount() const { return static_cast<int32_t>(symMatVariables_.size()); }
    const std::vector<SymMatCoefficients>& symMatCoefficients() const { return symMatCoefficients_; }
    // Replaces the objective matrix of variable `matrix`: all zeros, then (r, c) and
    // (c, r) take each value. Returns 0, -2006 (bad matrix), -2007 or -2008 (an index
    // outside the dimension); nothing changes on a non-zero result.
    TvxResult replaceSymMatObj(int32_t matrix, int32_t n, const int32_t* rows,
                               const int32_t* columns, const double* values);
    // Replaces the coefficient block of (row, matrix). Returns 0, -2002 (not a linear
    // row), -2006, -2007 or -2008; nothing changes on a non-zero result.
    TvxResult replaceSymMatElements(int32_t row, int32_t matrix, int32_t n, const int32_t* rows,
                                    const int32_t* columns, const double* values);
    void setColumnCone(int32_t column, const ColumnCone& record);
    void resetColumnCones(bool reset);
    // Cone records of the columns, or null when absent.
    const ColumnCone* columnCones() const { return columnCones_.empty() ? nullptr : columnCones_.data(); }
    void countColumnKinds(int32_t& kind0, int32_t& kind1, int32_t& kind2, int32_t& kind3) const;
    bool hasNoConeColumns() const;
    void expandSymMats();
    // Turns the expanded columns back into matrix variables; `rowMatrix` is the store's
    // row-wise matrix copy or null.
    void foldSymMatColumns(const CompressedSparseMatrix* rowMatrix);
    int32_t expandedColumnCount() const { return expandedColumnCount_; }
    void setExpandedColumnCount(int32_t n) { expandedColumnCount_ = n; }

private:
    template <class T>
    static const T* data(const std::vector<T>& v) { return v.empty() ? nullptr : v.data(); }

    int32_t prepareScratch(int32_t n, const int32_t* indices, const double* values);
    void start(int32_t rows, int32_t columns, int32_t slots, uint32_t lines);
    void growForSetter(bool row, int32_t index);
    void ensureColumnSlot(int32_t column);
    void ensureRowSlot(int32_t row);
    void createColumns(int32_t upTo, bool defaultNames);
    void createRows(int32_t upTo, bool defaultNames);
    void initColumn(int32_t j);
    std::string nextDefaultName(bool row);
    void assignName(bool row, int32_t index, const char* name, bool emptyIsName);
    void ensureRowLines() { matrix_.ensureLines(ElementPool::First, rowCount_, rowCapacity_); }
    void ensureColumnLines() { matrix_.ensureLines(ElementPool::Second, columnCount_, columnCapacity_); }
    void ensureQLines(ElementPool& pool, int o) { pool.ensureLines(o, columnCount_, columnCapacity_); }
    void setQuadraticEntry(ElementPool& pool, int32_t i, int32_t j, double value);
    int32_t deleteQuadraticEntry(ElementPool& pool, int32_t i, int32_t j);
    void clearQuadraticColumn(ElementPool& pool, int32_t column);
    void repackQuadratic(ElementPool& pool, const int32_t* columnMap);
    std::unique_ptr<CompressedSparseMatrix> poolMatrix(const ElementPool& pool, int32_t rows,
                                                       int32_t columns) const;
    bool validLinearRow(int32_t row) const;
    void foldScan(const CompressedSparseMatrix* rowMatrix);

    int32_t rowCapacity_ = 0;
    int32_t columnCapacity_ = 0;
    uint32_t defaultNameCounter_ = 0;
    bool started_ = false;

    ElementPool matrix_;  // first index = row, second = column

    std::vector<double> rowLower_, rowUpper_;
    NameIndex rowNames_;
    std::vector<int32_t> rowKind_;
    std::vector<int32_t> rowPositionInKind_;
    std::vector<int32_t> linearRows_;
    std::vector<int32_t> indicatorRows_;

    std::vector<double> objective_, columnLower_, columnUpper_;
    NameIndex columnNames_;
    std::vector<uint8_t> isInteger_;
    std::vector<ColumnCone> columnCones_;  // empty when the store has no cone records

    std::vector<IndicatorRecord> indicators_;
    std::vector<SosSet> sosSets_;

    ElementPool q_;                  // quadratic objective, (i, j) over columns
    std::vector<int32_t> qcRow_;     // row of each quadratic constraint
    std::vector<ElementPool> qc_;    // entries of each quadratic constraint

    std::vector<SymMatVariable> symMatVariables_;
    std::vector<SymMatCoefficients> symMatCoefficients_;
    int32_t expandedColumnCount_ = 0;

    std::vector<int32_t> scratchIndices_;
    std::vector<double> scratchValues_;
};

}  // namespace Tarvo
