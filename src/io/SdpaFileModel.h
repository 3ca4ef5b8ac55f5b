#pragma once
// SDPA sparse files: a semidefinite program "maximise <C, X> subject to <A_m, X> = b_m" with a
// block-diagonal X, read into the objective block matrix and per-constraint entry lists, and
// turned into a model in which every element of every block is a column.
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/CompressedSparseMatrix.h"
#include "model/ModelRecords.h"
#include "model/SdpDataBlockMatrix.h"

namespace Tarvo {

class SolverLogger;

// The entries of one constraint matrix A_m in one block; arrays used from index 1, each entry
// with row <= column.
struct SdpaSparseBlock {
    std::vector<double> values;
    std::vector<int32_t> rows;
    std::vector<int32_t> columns;
    int32_t count = 0;
    int32_t block = 0;
    int32_t blockSize = 0;
    int32_t constraint = 0;
};

// What readSdpa gives: the objective matrix C (owned; freed by the destructor), the
// right-hand side b (used from index 1) and per constraint its block records.
struct SdpaData {
    SdpaData() = default;
    SdpaData(const SdpaData&) = delete;
    SdpaData& operator=(const SdpaData&) = delete;
    ~SdpaData();

    int32_t sumOfSizes = 0;
    int32_t constraintCount = 0;
    SdpDataBlockMatrix objective;
    std::vector<double> rhs;
    std::vector<std::vector<SdpaSparseBlock>> constraints;  // index m - 1
};

// The most matrix elements (n x n per dense block, n per diagonal block) a file may declare:
// the objective alone holds them as doubles (512 MB), and every element becomes a column of
// the model. The largest SDPLIB problem (one 7000 x 7000 block) needs 49 million.
constexpr int64_t kSdpaMaxElements = int64_t(1) << 26;

// Reads and checks an SDPA sparse file. Faults are told as "SDPAFD.." lines (and a cut or
// damaged compressed stream as its "Cannot read file" line) on `log`, the log of the model
// the file is read into, or on the default channel when it is null, and end the read with
// FileReadException (NoMemoryException for a block too large). A header that declares more
// than maxElements matrix elements is refused with "SDPAFD05" before anything is allocated.
void readSdpa(const std::string& fileName, SdpaData& data, int64_t maxElements = kSdpaMaxElements,
              SolverLogger* log = nullptr);

// Replaces "(", ")", ",", "{" and "}" by blanks.
void blankSdpaPunctuation(std::string& line);

// Error lines of the reader: on the log of the read in progress on this thread, else on the
// default channel.
void logSdpaText(const std::string& text);
void logSdpaEntry(const char* text, int64_t m, int64_t b, int64_t i, int64_t j, double v);
void logSdpaLimit(int64_t m, int64_t blocks, int64_t rows, int64_t columns);

class SdpaFileModel {
public:
    SdpaFileModel();
    ~SdpaFileModel();
    SdpaFileModel(const SdpaFileModel&) = delete;
    SdpaFileModel& operator=(const SdpaFileModel&) = delete;

    // Reads the file and builds the model: diagonal blocks first, then dense blocks, each
    // element a column; one equality row per constraint.
    void build(const std::string& fileName, SolverLogger* log = nullptr);
    void clear();
    // Frees the row and column bounds, the objective and the matrix once a model holds them
    // (one column per matrix element makes each array as long as the matrix has elements);
    // the counts, names and cone records stay.
    void releaseLinearPart();

    // The prefix of the generated column names: column j is named kColumnPrefix + j.
    static constexpr const char* kColumnPrefix = "x";
    // Names; rowName(rows) is the objective name. Empty for an index out of range.
    std::string rowName(int32_t i) const;
    std::string columnName(int32_t j) const;
    const std::string& objectiveName() const { return objectiveName_; }
    // "c%d" for the rows with "obj" for the objective; "x%d" for the columns.
    void useDefaultRowNames();
    void useDefaultColumnNames();

    const std::string& problemName() const { return problemName_; }
    int32_t rowCount() const { return rows_; }
    int32_t columnCount() const { return columns_; }
    int32_t nonzeroCount() const { return nonzeros_; }
    const CompressedSparseMatrix* matrix() const { return matrix_.get(); }
    const double* rowLower() const { return rowLower_.data(); }
    const double* rowUpper() const { return rowUpper_.data(); }
    const double* columnLower() const { return columnLower_.data(); }
    const double* columnUpper() const { return columnUpper_.data(); }
    const double* objective() const { return objective_.data(); }
    const ColumnCone* columnCones() const { return cones_.data(); }
    double infinity() const { return infinity_; }

private:
    std::string problemName_;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int32_t nonzeros_ = 0;
    std::unique_ptr<CompressedSparseMatrix> matrix_;
    std::vector<double> rowLower_, rowUpper_;
    std::vector<double> columnLower_, columnUpper_, objective_;
    std::vector<ColumnCone> cones_;
    double infinity_ = DBL_MAX;
    std::vector<std::string> rowNames_;
    // Column names are the default names, made on request.
    bool defaultColumnNames_ = false;
    std::string objectiveName_;
};

}  // namespace Tarvo
