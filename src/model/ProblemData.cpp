#include "model/ProblemData.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/PolledFill.h"

namespace Tarvo {
namespace {

// A count from a caller as a size; a negative count fails like an impossible allocation.
// Leading members of a cone: one for a quadratic cone, two for a rotated one.
int32_t leadingSlots(int32_t kind) { return kind == ConeKind::Quadratic ? 1 : 2; }

size_t sizeOf(int64_t count) {
    if (count < 0) throw std::bad_alloc();
    return size_t(count);
}

template <typename T>
std::vector<T> copyOf(const T* source, int64_t count) {
    const size_t n = sizeOf(count);
    if (n == 0) return {};
    if (!source) throw ArgumentNullException();
    std::vector<T> out;
    out.reserve(n);
    appendPolled(out, source, n);
    return out;
}

// The n values of `columns` followed by the m values of `rows` (zeros when rows is null and
// zeroRows is set), written once: large models pay no zero-fill before the copy.
std::vector<double> joined(const double* columns, int32_t n, const double* rows, int32_t m, bool zeroRows = false) {
    const size_t nc = sizeOf(n), mr = sizeOf(m);
    if ((nc > 0 && !columns) || (mr > 0 && !rows && !zeroRows)) throw ArgumentNullException();
    std::vector<double> out;
    out.reserve(nc + mr);
    if (nc > 0) appendPolled(out, columns, nc);
    if (rows) appendPolled(out, rows, mr);
    else fillPolled(out, mr, 0.0);
    return out;
}

// Throws like an impossible allocation when a count is negative.
int32_t checkedCounts(int32_t numColumns, int32_t numRows, int32_t numNonzeros) {
    sizeOf(numColumns), sizeOf(numRows), sizeOf(numNonzeros);
    return numColumns;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Linear class

ProblemData::ProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                         const double* columnUpper, const double* columnLower,
                         const double* rowUpper, const double* rowLower, int32_t numNonzeros,
                         const double* values, const int32_t* columnStarts,
                         const int32_t* rowIndices, double objectiveConstant)
    : objectiveConstant(objectiveConstant),
      numColumns_(checkedCounts(numColumns, numRows, numNonzeros)),
      numRows_(numRows),
      lower_(joined(columnLower, numColumns, rowLower, numRows)),
      upper_(joined(columnUpper, numColumns, rowUpper, numRows)),
      objective_(joined(objective, numColumns, nullptr, numRows, true)),
      numNonzeros_(numNonzeros),
      values_(copyOf(values, numNonzeros)),
      rowIndices_(copyOf(rowIndices, numNonzeros)),
      columnStarts_(copyOf(columnStarts, int64_t(numColumns) + 1)) {}

ProblemData::ProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                         const double* columnUpper, const double* columnLower, const double* rowUpper,
                         const double* rowLower, std::vector<double>&& values,
                         std::vector<int32_t>&& columnStarts, std::vector<int32_t>&& rowIndices,
                         double objectiveConstant)
    : objectiveConstant(objectiveConstant),
      numColumns_(checkedCounts(numColumns, numRows, 0)),
      numRows_(numRows) {
    const size_t n = size_t(numColumns);
    if (columnStarts.size() != n + 1 || columnStarts.back() < 0 || values.size() != size_t(columnStarts.back()) ||
        rowIndices.size() != values.size())
        throw std::bad_alloc();
    lower_ = joined(columnLower, numColumns, rowLower, numRows);
    upper_ = joined(columnUpper, numColumns, rowUpper, numRows);
    objective_ = joined(objective, numColumns, nullptr, numRows, true);
    numNonzeros_ = columnStarts.back();
    values_ = SharedArray<double>(std::move(values));
    rowIndices_ = SharedArray<int32_t>(std::move(rowIndices));
    columnStarts_ = SharedArray<int32_t>(std::move(columnStarts));
}

ProblemData::ProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                         double objectiveConstant)
    : objectiveConstant(objectiveConstant),
      numColumns_(numColumns),
      numRows_(numRows),
      lower_(sizeOf(int64_t(sizeOf(numColumns)) + int64_t(sizeOf(numRows)))),
      upper_(lower_.size()),
      objective_(lower_.size()),
      numNonzeros_(numNonzeros),
      values_(std::vector<double>(sizeOf(numNonzeros))),
      rowIndices_(std::vector<int32_t>(values_.size())),
      columnStarts_(std::vector<int32_t>(size_t(numColumns) + 1)) {}

ProblemData::ProblemData(const ProblemData& other)
    : objectiveConstant(other.objectiveConstant),
      maximise(other.maximise),
      name(other.name),
      objectiveName(other.objectiveName),
      columnNames(other.columnNames),
      rowNames(other.rowNames),
      numColumns_(other.numColumns_),
      numRows_(other.numRows_),
      lower_(other.lower_),
      upper_(other.upper_),
      objective_(other.objective_),
      numNonzeros_(other.numNonzeros_),
      values_(other.values_),
      rowIndices_(other.rowIndices_),
      columnStarts_(other.columnStarts_),
      repeatedCell_(other.repeatedCell_),
      rowwiseCell_(other.rowwiseCell_) {}

ProblemData::~ProblemData() = default;

int32_t countFreeVariables(const ProblemData& problem) {
    int32_t count = 0;
    for (int32_t j = 0; j < problem.numColumns(); ++j)
        if (problem.isFree(j)) ++count;
    return count;
}

std::unique_ptr<ProblemData> ProblemData::clone() const {
    return std::unique_ptr<ProblemData>(new ProblemData(*this));
}

double* ProblemData::editMatrixValues() {
    rowwiseCache_.reset();
    return values_.edit();
}

int32_t* ProblemData::editRowIndices() {
    rowwiseCache_.reset();
    return rowIndices_.edit();
}

int32_t* ProblemData::editColumnStarts() {
    rowwiseCache_.reset();
    return columnStarts_.edit();
}

std::shared_ptr<CompressedSparseMatrix> ProblemData::rowwiseMatrix() {
    // A writable transpose is never the one the copies share (another thread may read it):
    // this problem then takes a copy of its own.
    if (rowwiseCache_ && rowwiseShared_) rowwiseCache_ = std::make_shared<CompressedSparseMatrix>(*rowwiseCache_);
    rowwiseShared_ = false;
    if (!rowwiseCache_) rowwiseCache_ = rebuildRowwiseMatrix();
    return rowwiseCache_;
}

std::shared_ptr<const CompressedSparseMatrix> ProblemData::rowwiseMatrix() const {
    if (!rowwiseCache_) {
        rowwiseCache_ = sharedRowwiseMatrix();
        rowwiseShared_ = true;
    }
    return rowwiseCache_;
}

// The arrays and sizes the transpose was built for, and the transpose; neither is held, so
// an edit of a copy's matrix stays in place and the transpose goes with the last problem
// that caches it. A named array that no problem holds any more can match no other (its
// owner stays distinct while named).
struct RowwiseCell {
    std::mutex mutex;
    std::condition_variable ready;
    bool building = false;
    int32_t columns = 0, rows = 0, nonzeros = 0;
    std::weak_ptr<const void> values, rowIndices, columnStarts;
    std::weak_ptr<CompressedSparseMatrix> matrix;
};

std::shared_ptr<RowwiseCell> newRowwiseCell() { return std::make_shared<RowwiseCell>(); }

namespace {

bool sameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<CompressedSparseMatrix> ProblemData::sharedRowwiseMatrix() const {
    RowwiseCell& cell = *rowwiseCell_;
    const std::weak_ptr<const void> values = values_.identity(), rows = rowIndices_.identity(),
                                    starts = columnStarts_.identity();
    auto matches = [&] {
        return cell.columns == numColumns_ && cell.rows == numRows_ && cell.nonzeros == numNonzeros_ &&
               sameOwner(cell.values, values) && sameOwner(cell.rowIndices, rows) &&
               sameOwner(cell.columnStarts, starts);
    };
    std::unique_lock<std::mutex> lock(cell.mutex);
    cell.ready.wait(lock, [&] { return !(cell.building && matches()); });
    if (matches())
        if (std::shared_ptr<CompressedSparseMatrix> kept = cell.matrix.lock()) return kept;
    // A copy at other arrays may be building; this one then builds alone and names its own.
    const bool announced = !cell.building;
    if (announced) {
        cell.building = true;
        cell.columns = numColumns_, cell.rows = numRows_, cell.nonzeros = numNonzeros_;
        cell.values = values, cell.rowIndices = rows, cell.columnStarts = starts;
        cell.matrix.reset();
    }
    lock.unlock();
    std::shared_ptr<CompressedSparseMatrix> built;
    try {
        built = std::shared_ptr<CompressedSparseMatrix>(CompressedSparseMatrix::transposeArrays(
            numRows_, numColumns_, numNonzeros_, values_.data(), rowIndices_.data(), columnStarts_.data()));
    } catch (...) {
        if (announced) {
            lock.lock();
            cell.building = false;
            lock.unlock();
            cell.ready.notify_all();  // a waiting copy builds it itself
        }
        throw;
    }
    if (announced) {
        lock.lock();
        cell.matrix = built;
        cell.building = false;
        lock.unlock();
        cell.ready.notify_all();
    }
    return built;
}

std::shared_ptr<CompressedSparseMatrix> ProblemData::rebuildRowwiseMatrix() {
    rowwiseCache_.reset();
    return std::shared_ptr<CompressedSparseMatrix>(CompressedSparseMatrix::transposeArrays(
        numRows_, numColumns_, numNonzeros_, values_.data(), rowIndices_.data(),
        columnStarts_.data()));
}

// ---------------------------------------------------------------------------------------------
// Quadratic objective

QpProblemData::QpProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                             const double* columnUpper, const double* columnLower,
                             const double* rowUpper, const double* rowLower,
                             int32_t numNonzeros, const double* values,
                             const int32_t* columnStarts, const int32_t* rowIndices,
                             double objectiveConstant, int32_t quadNumNonzeros,
                             const double* quadValues, const int32_t* quadColumnStarts,
                             const int32_t* quadRowIndices)
    : ProblemData(numColumns, numRows, objective, columnUpper, columnLower, rowUpper, rowLower,
                  numNonzeros, values, columnStarts, rowIndices, objectiveConstant),
      quadNumNonzeros_(quadNumNonzeros),
      quadValues_(copyOf(quadValues, quadNumNonzeros)),
      quadRowIndices_(copyOf(quadRowIndices, quadNumNonzeros)),
      quadColumnStarts_(copyOf(quadColumnStarts, int64_t(numColumns) + 1)) {}

QpProblemData::QpProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                             double objectiveConstant, int32_t quadNumNonzeros)
    : ProblemData(numColumns, numRows, numNonzeros, objectiveConstant),
      quadNumNonzeros_(quadNumNonzeros),
      quadValues_(sizeOf(quadNumNonzeros)),
      quadRowIndices_(quadValues_.size()),
      quadColumnStarts_(size_t(numColumns) + 1) {}

QpProblemData::QpProblemData(const QpProblemData& other) = default;

std::unique_ptr<ProblemData> QpProblemData::clone() const {
    return std::unique_ptr<ProblemData>(new QpProblemData(*this));
}

int32_t QpProblemData::countFreeColumnsWithZeroDiagonal() const {
    int32_t count = 0;
    for (int32_t j = 0; j < numColumns(); ++j) {
        if (!isFree(j)) continue;
        for (int32_t k = quadColumnStarts_[j]; k < quadColumnStarts_[j + 1]; ++k) {
            if (quadRowIndices_[k] != j) continue;
            if (std::fabs(quadValues_[k]) < 1e-6) ++count;
            break;
        }
    }
    return count;
}

int32_t QpProblemData::countSingleEntryQColumns() const {
    int32_t count = 0;
    for (int32_t j = 0; j < numColumns(); ++j) {
        const int32_t start = quadColumnStarts_[j];
        if (quadColumnStarts_[j + 1] - start == 1 && !(quadValues_[start] == 0.0)) ++count;
    }
    return count;
}

int32_t QpProblemData::countColumnsMissingDiagonal() const {
    int32_t count = 0;
    for (int32_t j = 0; j < numColumns(); ++j) {
        const int32_t start = quadColumnStarts_[j], end = quadColumnStarts_[j + 1];
        if (start == end) continue;
        bool found = false;
        // Rows ascend: the diagonal cannot follow a row beyond j.
        for (int32_t k = start; k < end && quadRowIndices_[k] <= j; ++k)
            if (quadRowIndices_[k] == j && quadValues_[k] != 0.0) {
                found = true;
                break;
            }
        if (!found) ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Quadratic constraints

QuadraticConstraint::QuadraticConstraint(int32_t row, int32_t numColumns, int32_t count,
                                         const int32_t* columnStarts,
                                         const int32_t* rowIndices, const double* values)
    : row(row),
      columnStarts(copyOf(columnStarts, int64_t(sizeOf(numColumns)) + 1)),
      rowIndices(copyOf(rowIndices, count)),
      values(copyOf(values, count)),
      count(count) {}

QcpProblemData::QcpProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                               const double* columnUpper, const double* columnLower,
                               const double* rowUpper, const double* rowLower,
                               int32_t numNonzeros, const double* values,
                               const int32_t* columnStarts, const int32_t* rowIndices,
                               double objectiveConstant, const QuadraticConstraint* constraints,
                               int32_t numQuadConstraints)
    : ProblemData(numColumns, numRows, objective, columnUpper, columnLower, rowUpper, rowLower,
                  numNonzeros, values, columnStarts, rowIndices, objectiveConstant),
      quadConstraints(copyOf(constraints, numQuadConstraints)) {}

QcpProblemData::QcpProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                               double objectiveConstant, int32_t numQuadConstraints)
    : ProblemData(numColumns, numRows, numNonzeros, objectiveConstant),
      quadConstraints(sizeOf(numQuadConstraints)) {}

QcpProblemData::QcpProblemData(const QcpProblemData& other) = default;

std::unique_ptr<ProblemData> QcpProblemData::clone() const {
    return std::unique_ptr<ProblemData>(new QcpProblemData(*this));
}

// ---------------------------------------------------------------------------------------------
// Cones

bool ColumnCone::isLeading() const {
    switch (kind) {
    case ConeKind::None:
    case ConeKind::SymMatEntry: return false;
    case ConeKind::Quadratic:
    case ConeKind::RotatedQuadratic: return position == 0;
    default:
        logError("Unknown col cone type: " + std::to_string(kind));
        throw ErrorException();
    }
}

ConicProblemData::ConicProblemData(int32_t numColumns, int32_t numRows,
                                   const double* objective, const double* columnUpper,
                                   const double* columnLower, const double* rowUpper,
                                   const double* rowLower, int32_t numNonzeros,
                                   const double* values, const int32_t* columnStarts,
                                   const int32_t* rowIndices, double objectiveConstant,
                                   const ColumnCone* cones)
    : ProblemData(numColumns, numRows, objective, columnUpper, columnLower, rowUpper, rowLower,
                  numNonzeros, values, columnStarts, rowIndices, objectiveConstant) {
    if (cones) {
        columnCones.reserve(size_t(numColumns));
        appendPolled(columnCones, cones, size_t(numColumns));
    }
}

ConicProblemData::ConicProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                                   double objectiveConstant)
    : ProblemData(numColumns, numRows, numNonzeros, objectiveConstant),
      columnCones(size_t(numColumns)) {}

ConicProblemData::ConicProblemData(const ConicProblemData& other) = default;

std::unique_ptr<ProblemData> ConicProblemData::clone() const {
    return std::unique_ptr<ProblemData>(new ConicProblemData(*this));
}

bool hasSpecialConicStructure(const ProblemData& problem) {
    const auto* conic = dynamic_cast<const ConicProblemData*>(&problem);
    return conic && conic->structureCode != 0 && conic->modelType() == ModelType::Conic;
}

int32_t ConicProblemData::modelType() const {
    int32_t outside = 0, quadratic = 0, rotated = 0, matrices = 0;
    countCones(outside, quadratic, rotated, matrices);
    return matrices > 0 ? ModelType::Semidefinite : ModelType::Conic;
}

void ConicProblemData::countCones(int32_t& columnsOutsideCones, int32_t& quadraticCones,
                                  int32_t& rotatedCones, int32_t& matrixVariables) const {
    columnsOutsideCones = quadraticCones = rotatedCones = matrixVariables = 0;
    if (columnCones.empty()) {
        columnsOutsideCones = numColumns();
        return;
    }
    // The columns of one cone usually stand together: a column of the cone just seen for its
    // kind is not looked up again (a matrix variable has n(n+1)/2 of them).
    std::unordered_set<int32_t> seen[3];
    int32_t last[3] = {0, 0, 0};
    bool any[3] = {false, false, false};
    for (const ColumnCone& cone : columnCones) {
        RunStop::countWhileReading(1);  // a presolve stops here (a no-op elsewhere)
        if (cone.kind == ConeKind::None) {
            ++columnsOutsideCones;
        } else if (cone.kind >= ConeKind::Quadratic && cone.kind <= ConeKind::SymMatEntry) {
            const int k = cone.kind - 1;
            if (any[k] && last[k] == cone.coneIndex) continue;
            seen[k].insert(cone.coneIndex);
            last[k] = cone.coneIndex;
            any[k] = true;
        } else {
            throw ErrorException();
        }
    }
    quadraticCones = int32_t(seen[0].size());
    rotatedCones = int32_t(seen[1].size());
    matrixVariables = int32_t(seen[2].size());
}

void ConicProblemData::collectCones(int32_t& coneCount, std::vector<int32_t>& coneStarts,
                                    std::vector<int32_t>& coneMembers,
                                    std::vector<int32_t>& coneKinds) const {
    collectSecondOrderCones(columnCones.data(), columnCones.size(), coneCount, coneStarts, coneMembers,
                            coneKinds);
}

void collectSecondOrderCones(const ColumnCone* records, size_t count, int32_t& coneCount,
                             std::vector<int32_t>& coneStarts, std::vector<int32_t>& coneMembers,
                             std::vector<int32_t>& coneKinds) {
    coneStarts.clear();
    coneMembers.clear();
    coneKinds.clear();
    coneCount = 0;
    if (!records || count == 0) return;
    const std::span<const ColumnCone> columnCones(records, count);

    // First pass: number the cones in order of first appearance and size them.
    std::unordered_map<int32_t, int32_t> numberOf;
    std::vector<int32_t> members, leaders;
    std::vector<int32_t> coneOfColumn(columnCones.size(), -1);
    for (size_t j = 0; j < columnCones.size(); ++j) {
        const ColumnCone& cone = columnCones[j];
        if (cone.kind == ConeKind::None || cone.kind == ConeKind::SymMatEntry) continue;
        if (cone.kind != ConeKind::Quadratic && cone.kind != ConeKind::RotatedQuadratic)
            throw ErrorException();
        auto [it, added] = numberOf.emplace(cone.coneIndex, int32_t(coneKinds.size()));
        if (added) {
            coneKinds.push_back(cone.kind);
            members.push_back(0);
            leaders.push_back(0);
        }
        coneOfColumn[j] = it->second;
        ++members[it->second];
        if (cone.position == 0) ++leaders[it->second];
    }
    coneCount = int32_t(coneKinds.size());

    // A quadratic cone has one leading member and a rotated one two; other records would
    // place members outside their cone's slots.
    for (int32_t c = 0; c < coneCount; ++c)
        if (leaders[c] != leadingSlots(coneKinds[c])) throw ErrorException();

    coneStarts.assign(size_t(coneCount) + 1, 0);
    for (int32_t c = 0; c < coneCount; ++c) coneStarts[c + 1] = coneStarts[c] + members[c];
    coneMembers.assign(size_t(coneStarts[coneCount]), -1);

    // Second pass: leading members first, the others after them by ascending column.
    std::vector<int32_t> leadersPlaced(size_t(coneCount), 0), othersPlaced(size_t(coneCount), 0);
    for (size_t j = 0; j < columnCones.size(); ++j) {
        const int32_t c = coneOfColumn[j];
        if (c < 0) continue;
        const int32_t slot = columnCones[j].position == 0
                                 ? coneStarts[c] + leadersPlaced[c]++
                                 : coneStarts[c] + leadingSlots(coneKinds[c]) + othersPlaced[c]++;
        coneMembers[size_t(slot)] = int32_t(j);
    }
}

// ---------------------------------------------------------------------------------------------
// Mixed integer

MilpProblemData::MilpProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                                 const double* columnUpper, const double* columnLower,
                                 const double* rowUpper, const double* rowLower,
                                 int32_t numNonzeros, const double* values,
                                 const int32_t* columnStarts, const int32_t* rowIndices,
                                 double objectiveConstant, const uint8_t* integrality,
                                 int32_t numIndicators, const IndicatorRecord* indicators,
                                 int32_t numSos, const SosSet* const* sosSets)
    : ProblemData(numColumns, numRows, objective, columnUpper, columnLower, rowUpper, rowLower,
                  numNonzeros, values, columnStarts, rowIndices, objectiveConstant),
      integrality(size_t(numColumns), 0),
      indicators(copyOf(indicators, numIndicators)) {
    if (integrality && numColumns > 0) std::copy(integrality, integrality + numColumns, this->integrality.begin());
    const size_t setCount = sizeOf(numSos);
    if (setCount > 0 && !sosSets) throw ArgumentNullException();
    this->sosSets.reserve(setCount);
    for (size_t k = 0; k < setCount; ++k)
        this->sosSets.push_back(sosSets[k] ? std::make_unique<SosSet>(*sosSets[k]) : nullptr);
}

MilpProblemData::MilpProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                                 double objectiveConstant, int32_t numIndicators,
                                 int32_t numSos)
    : ProblemData(numColumns, numRows, numNonzeros, objectiveConstant),
      integrality(size_t(numColumns), 0),
      indicators(sizeOf(numIndicators), IndicatorRecord{}),
      sosSets(sizeOf(numSos)) {}

MilpProblemData::MilpProblemData(const MilpProblemData& other)
    : ProblemData(other), integrality(other.integrality), indicators(other.indicators) {
    sosSets.reserve(other.sosSets.size());
    for (const auto& set : other.sosSets)
        sosSets.push_back(set ? std::make_unique<SosSet>(*set) : nullptr);
}

std::unique_ptr<ProblemData> MilpProblemData::clone() const {
    return std::unique_ptr<ProblemData>(new MilpProblemData(*this));
}

}  // namespace Tarvo
