#include "io/TaskFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <vector>

#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "io/FileTarget.h"
#include "model/ParameterSet.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

static_assert(std::endian::native == std::endian::little,
              "task files hold little-endian numbers, written here in the host's order");

struct TaskHeader {
    int32_t m = 0, n = 0, nnz = 0, qnnz = 0, nqc = 0, nind = 0, nsos = 0, nsosmem = 0;
    uint8_t hasParameters = 0, hasModel = 0, hasSolution = 0;
    int32_t version = kTaskFileVersion;
    int32_t modelType = ModelType::Linear;
};

// The six lists of the parameter section.
struct TaskParameters {
    std::vector<std::string> intNames;
    std::vector<int32_t> intValues;
    std::vector<std::string> realNames;
    std::vector<double> realValues;
    std::vector<std::string> stringNames;
    std::vector<std::string> stringValues;
};

constexpr char kTokenParameter[] = "Remote/Token";

// ------------------------------------------------------------------ writing

// Bytes to an output stream; `ok` tells whether every byte was written.
class ByteWriter {
public:
    explicit ByteWriter(OutputFileStream& out) : out_(out) {}
    bool ok() const { return ok_; }
    template <typename T>
    void put(T value) {
        putBytes(reinterpret_cast<const char*>(&value), sizeof value);
    }
    template <typename T>
    void putArray(const T* data, size_t count) {
        putBytes(reinterpret_cast<const char*>(data), count * sizeof(T));
    }
    template <typename T>
    void putList(const std::vector<T>& list) {
        put<uint64_t>(list.size());
        putArray(list.data(), list.size());
    }
    void putString(const std::string& text) {
        put<uint64_t>(text.size());
        putArray(text.data(), text.size());
    }
    void putStrings(const std::vector<std::string>& list) {
        put<uint64_t>(list.size());
        for (const std::string& text : list) putString(text);
    }

private:
    // In pieces the stream's 32-bit counts can take.
    void putBytes(const char* bytes, size_t count) {
        constexpr size_t kPiece = size_t(1) << 30;
        while (count > 0 && ok_) {
            const int32_t piece = static_cast<int32_t>(std::min(count, kPiece));
            ok_ = out_.write(bytes, piece) == piece;
            bytes += piece;
            count -= size_t(piece);
        }
    }

    OutputFileStream& out_;
    bool ok_ = true;
};

// Writes exactly `count` elements of `v`; a shorter vector is an internal fault.
template <typename T>
void putExact(ByteWriter& w, const std::vector<T>& v, size_t count) {
    if (v.size() < count) throw ErrorException();
    w.putArray(v.data(), count);
}

void putHeader(ByteWriter& w, const TaskHeader& h) {
    for (int32_t count : {h.m, h.n, h.nnz, h.qnnz, h.nqc, h.nind, h.nsos, h.nsosmem}) w.put(count);
    w.put(h.hasParameters);
    w.put(h.hasModel);
    w.put(h.hasSolution);
    w.put(h.version);
    w.put(h.modelType);
}

TaskHeader headerOf(const ProblemData* data) {
    TaskHeader h;
    if (!data) return h;
    h.m = data->numRows();
    h.n = data->numColumns();
    h.nnz = data->numNonzeros();
    h.modelType = data->modelType();
    if (auto* qp = dynamic_cast<const QpProblemData*>(data)) h.qnnz = qp->quadNumNonzeros();
    if (auto* qcp = dynamic_cast<const QcpProblemData*>(data)) h.nqc = qcp->numQuadConstraints();
    if (auto* milp = dynamic_cast<const MilpProblemData*>(data)) {
        h.nind = milp->numIndicators();
        h.nsos = milp->numSos();
        int64_t members = 0;
        for (const auto& set : milp->sosSets) members += set ? set->count : 0;
        if (members > INT32_MAX) throw ErrorException();
        h.nsosmem = int32_t(members);
    }
    return h;
}

void putParameters(ByteWriter& w, ParameterTable& table) {
    TaskParameters p;
    for (const IntParamDef& d : table.listPublicInts()) {
        p.intNames.push_back(d.name);
        p.intValues.push_back(d.value);
    }
    for (const RealParamDef& d : table.listPublicDoubles()) {
        p.realNames.push_back(d.name);
        p.realValues.push_back(d.value);
    }
    // The access token never leaves the process in a task file.
    for (const StringParamDef& d : table.listPublicStrings()) {
        if (d.name == kTokenParameter) continue;
        p.stringNames.push_back(d.name);
        p.stringValues.push_back(d.value);
    }
    w.putStrings(p.intNames);
    w.putList(p.intValues);
    w.putStrings(p.realNames);
    w.putList(p.realValues);
    w.putStrings(p.stringNames);
    w.putStrings(p.stringValues);
}

void putModel(ByteWriter& w, const ProblemData& data, const TaskHeader& h) {
    const size_t n = size_t(h.n), nm = size_t(h.n) + size_t(h.m), nnz = size_t(h.nnz);
    w.put(h.n);
    w.put(h.m);
    w.putArray(data.lower(), nm);
    w.putArray(data.upper(), nm);
    w.putArray(data.objective(), nm);
    w.put(h.nnz);
    w.putArray(data.values(), nnz);
    w.putArray(data.rowIndices(), nnz);
    w.putArray(data.columnStarts(), n + 1);
    w.put(data.objectiveConstant);
    w.put(data.maximise);
    w.putString(data.name);
    w.putStrings(data.rowNames);
    w.putStrings(data.columnNames);

    switch (h.modelType) {
    case ModelType::Quadratic: {
        const auto& qp = static_cast<const QpProblemData&>(data);
        w.put(h.qnnz);
        w.putArray(qp.quadValues(), size_t(h.qnnz));
        w.putArray(qp.quadRowIndices(), size_t(h.qnnz));
        w.putArray(qp.quadColumnStarts(), n + 1);
        w.put(qp.definiteness);
        break;
    }
    case ModelType::Conic:
    case ModelType::Semidefinite: {
        const auto& conic = static_cast<const ConicProblemData&>(data);
        for (size_t j = 0; j < n; ++j) {
            const ColumnCone cone = j < conic.columnCones.size() ? conic.columnCones[j] : ColumnCone{};
            w.put(cone.kind);
            w.put(cone.coneIndex);
            w.put(cone.position);
            w.put(cone.position2);
        }
        break;
    }
    case ModelType::QuadraticallyConstrained: {
        const auto& qcp = static_cast<const QcpProblemData&>(data);
        w.put(h.nqc);
        const std::vector<int32_t> noStarts(n + 1, 0);
        for (const QuadraticConstraint& qc : qcp.quadConstraints) {
            const size_t k = size_t(std::max(qc.count, 0));
            w.put(int32_t(k));
            putExact(w, qc.values, k);
            putExact(w, qc.rowIndices, k);
            putExact(w, qc.columnStarts.empty() ? noStarts : qc.columnStarts, n + 1);
            w.put(qc.reserved);
            w.put(qc.row);
        }
        break;
    }
    case ModelType::MixedInteger: {
        const auto& milp = static_cast<const MilpProblemData&>(data);
        std::vector<uint8_t> integrality(n, 0);
        for (size_t j = 0; j < n && j < milp.integrality.size(); ++j) integrality[j] = milp.integrality[j];
        w.putArray(integrality.data(), n);
        for (const IndicatorRecord& record : milp.indicators) {
            w.put(record.row);
            w.put(record.column);
            // The file holds the activating value as 0 or 1; a model may hold any non-zero
            // byte that a host gave (Tvx_addIndicators keeps it), which means 1.
            w.put(uint8_t(record.value != 0 ? 1 : 0));
            const uint8_t reserved[3] = {0, 0, 0};
            w.putArray(reserved, 3);
        }
        std::vector<int32_t> types, starts, members;
        std::vector<double> weights;
        for (const auto& set : milp.sosSets) {
            const size_t count = set ? size_t(std::max(set->count, 0)) : 0;
            types.push_back(set ? set->type : 1);
            starts.push_back(int32_t(members.size()));
            if (!set) continue;
            if (set->members.size() < count || set->weights.size() < count) throw ErrorException();
            members.insert(members.end(), set->members.begin(), set->members.begin() + std::ptrdiff_t(count));
            weights.insert(weights.end(), set->weights.begin(), set->weights.begin() + std::ptrdiff_t(count));
        }
        w.putArray(types.data(), types.size());
        w.putArray(starts.data(), starts.size());
        w.putArray(members.data(), members.size());
        w.putArray(weights.data(), weights.size());
        break;
    }
    default:
        break;
    }
}

// True when the result's arrays have the shape of the problem's columns and rows.
bool resultFits(const ModelResult& result, const TaskHeader& h) {
    const size_t nm = size_t(h.n) + size_t(h.m);
    return result.numColumns() == h.n && result.numRows() == h.m && result.primal.size() == nm &&
           result.dual.size() == nm && result.basis.size() == nm &&
           result.basisHeader.size() == size_t(h.m) + 1;
}

void putSolution(ByteWriter& w, const ModelResult& r, const TaskHeader& h) {
    const size_t nm = size_t(h.n) + size_t(h.m);
    w.put(r.status);
    w.putArray(r.primal.data(), nm);
    w.putArray(r.dual.data(), nm);
    w.putArray(r.basis.data(), nm);
    w.putArray(r.basisHeader.data(), size_t(h.m) + 1);
    w.put(r.numColumns());
    w.put(r.numRows());
    w.put(r.primalResidual);
    w.put(r.dualResidual);
    w.put(r.sumPrimalInfeasibilities);
    w.put(r.numPrimalInfeasibilities);
    w.put(r.sumWidePrimalInfeasibilities);
    w.put(r.sumDualInfeasibilities);
    w.put(r.numDualInfeasibilities);
    w.put(r.numFreeDualInfeasibilities);
    w.put(r.numSuperbasicDualInfeasibilities);
    w.put(r.nonbasicNonzeros);
    w.put(r.sumWideDualInfeasibilities);
    w.put(r.auxCode);
    w.put(r.simplexIterations);
    w.put(r.solutionTime);
    w.putString(r.optimizerName);
    w.put(r.sense);
    const SolutionQuality& q = r.quality;
    for (double x : {q.maxAbsPrimal, q.maxBoundViolation, q.maxRowResidual, q.maxAbsRowDual,
                     q.maxDualSignViolation, q.maxReducedCostResidual})
        w.put(x);
    w.put(q.countBetweenBounds);
    w.put(r.primalObjective);
    w.put(r.dualObjective);
    w.put(r.numMarks);
}

// ------------------------------------------------------------------ reading

[[noreturn]] void damaged() { throw FileReadException(); }

void require(bool ok) {
    if (!ok) damaged();
}

class ByteReader {
public:
    explicit ByteReader(std::istream& in) : in_(in) {}

    template <typename T>
    T get() {
        T value{};
        raw(&value, sizeof value);
        return value;
    }

    // Reads `count` elements chunk by chunk, so that a damaged count costs no more memory
    // than the data that is really there before the end of the file stops the read.
    template <typename T>
    std::vector<T> getArray(uint64_t count) {
        constexpr uint64_t kChunk = (uint64_t(1) << 20) / sizeof(T);
        std::vector<T> out;
        for (uint64_t done = 0; done < count;) {
            const uint64_t step = std::min(count - done, kChunk);
            out.resize(size_t(done + step));
            raw(out.data() + done, size_t(step) * sizeof(T));
            done += step;
        }
        return out;
    }

    std::string getString() {
        const std::vector<char> chars = getArray<char>(get<uint64_t>());
        return std::string(chars.begin(), chars.end());
    }

    std::vector<std::string> getStrings() {
        const uint64_t count = get<uint64_t>();
        std::vector<std::string> list;
        for (uint64_t k = 0; k < count; ++k) list.push_back(getString());
        return list;
    }

    template <typename T>
    std::vector<T> getList() {
        return getArray<T>(get<uint64_t>());
    }

private:
    void raw(void* target, size_t bytes) {
        if (bytes == 0) return;
        if (!in_.read(static_cast<char*>(target), std::streamsize(bytes))) damaged();
    }

    std::istream& in_;
};

TaskHeader getHeader(ByteReader& r) {
    TaskHeader h;
    for (int32_t* count : {&h.m, &h.n, &h.nnz, &h.qnnz, &h.nqc, &h.nind, &h.nsos, &h.nsosmem})
        *count = r.get<int32_t>();
    h.hasParameters = r.get<uint8_t>();
    h.hasModel = r.get<uint8_t>();
    h.hasSolution = r.get<uint8_t>();
    h.version = r.get<int32_t>();
    h.modelType = r.get<int32_t>();
    return h;
}

void checkHeader(const TaskHeader& h) {
    for (int32_t count : {h.m, h.n, h.nnz, h.qnnz, h.nqc, h.nind, h.nsos, h.nsosmem}) require(count >= 0);
    require(int64_t(h.n) + h.m <= INT32_MAX);
    for (uint8_t flag : {h.hasParameters, h.hasModel, h.hasSolution}) require(flag <= 1);
    switch (h.modelType) {
    case ModelType::Linear:
    case ModelType::Quadratic:
    case ModelType::Conic:
    case ModelType::Semidefinite:
    case ModelType::QuadraticallyConstrained:
    case ModelType::MixedInteger:
        break;
    default:
        damaged();
    }
}

// Column starts of a matrix by columns: from 0, never decreasing, ending at the count.
void checkStarts(const std::vector<int32_t>& starts, int32_t count) {
    require(!starts.empty() && starts.front() == 0 && starts.back() == count);
    for (size_t j = 1; j < starts.size(); ++j) require(starts[j - 1] <= starts[j]);
}

void checkIndices(const std::vector<int32_t>& indices, int32_t limit) {
    for (int32_t index : indices) require(index >= 0 && index < limit);
}

template <typename T>
void copyInto(T* target, const std::vector<T>& source) {
    if (!source.empty()) std::memcpy(target, source.data(), source.size() * sizeof(T));
}

TaskParameters getParameters(ByteReader& r) {
    TaskParameters p;
    p.intNames = r.getStrings();
    p.intValues = r.getList<int32_t>();
    p.realNames = r.getStrings();
    p.realValues = r.getList<double>();
    p.stringNames = r.getStrings();
    p.stringValues = r.getStrings();
    return p;
}

std::unique_ptr<ProblemData> makeQuadratic(ByteReader& r, const TaskHeader& h) {
    require(r.get<int32_t>() == h.qnnz);
    const auto values = r.getArray<double>(uint64_t(h.qnnz));
    const auto rows = r.getArray<int32_t>(uint64_t(h.qnnz));
    const auto starts = r.getArray<int32_t>(uint64_t(h.n) + 1);
    const int32_t reserved = r.get<int32_t>();
    checkStarts(starts, h.qnnz);
    checkIndices(rows, h.n);
    auto qp = std::make_unique<QpProblemData>(h.n, h.m, h.nnz, 0.0, h.qnnz);
    copyInto(qp->quadValues(), values);
    copyInto(qp->quadRowIndices(), rows);
    copyInto(qp->quadColumnStarts(), starts);
    qp->definiteness = reserved;
    return qp;
}

std::unique_ptr<ProblemData> makeConic(ByteReader& r, const TaskHeader& h) {
    const auto fields = r.getArray<int32_t>(uint64_t(h.n) * 4);
    auto conic = std::make_unique<ConicProblemData>(h.n, h.m, h.nnz, 0.0);
    for (size_t j = 0; j < size_t(h.n); ++j) {
        ColumnCone& cone = conic->columnCones[j];
        cone.kind = fields[4 * j];
        cone.coneIndex = fields[4 * j + 1];
        cone.position = fields[4 * j + 2];
        cone.position2 = fields[4 * j + 3];
        require(cone.kind >= ConeKind::None && cone.kind <= ConeKind::SymMatEntry);
    }
    return conic;
}

std::unique_ptr<ProblemData> makeQuadraticallyConstrained(ByteReader& r, const TaskHeader& h) {
    require(r.get<int32_t>() == h.nqc);
    std::vector<QuadraticConstraint> constraints;
    for (int32_t k = 0; k < h.nqc; ++k) {
        QuadraticConstraint qc;
        qc.count = r.get<int32_t>();
        require(qc.count >= 0);
        qc.values = r.getArray<double>(uint64_t(qc.count));
        qc.rowIndices = r.getArray<int32_t>(uint64_t(qc.count));
        qc.columnStarts = r.getArray<int32_t>(uint64_t(h.n) + 1);
        qc.reserved = r.get<int32_t>();
        qc.row = r.get<int32_t>();
        checkStarts(qc.columnStarts, qc.count);
        checkIndices(qc.rowIndices, h.n);
        require(qc.row >= 0 && qc.row < h.m);
        constraints.push_back(std::move(qc));
    }
    auto qcp = std::make_unique<QcpProblemData>(h.n, h.m, h.nnz, 0.0, 0);
    qcp->quadConstraints = std::move(constraints);
    return qcp;
}

std::unique_ptr<ProblemData> makeMixedInteger(ByteReader& r, const TaskHeader& h) {
    auto integrality = r.getArray<uint8_t>(uint64_t(h.n));
    std::vector<IndicatorRecord> indicators;
    for (int32_t k = 0; k < h.nind; ++k) {
        IndicatorRecord record;
        record.row = r.get<int32_t>();
        record.column = r.get<int32_t>();
        record.value = r.get<uint8_t>();
        r.getArray<uint8_t>(3);
        require(record.row >= 0 && record.row < h.m);
        require(record.column >= 0 && record.column < h.n);
        require(record.value <= 1);
        indicators.push_back(record);
    }
    const auto types = r.getArray<int32_t>(uint64_t(h.nsos));
    const auto starts = r.getArray<int32_t>(uint64_t(h.nsos));
    const auto members = r.getArray<int32_t>(uint64_t(h.nsosmem));
    const auto weights = r.getArray<double>(uint64_t(h.nsosmem));
    require(h.nsos > 0 || h.nsosmem == 0);
    checkIndices(members, h.n);
    auto milp = std::make_unique<MilpProblemData>(h.n, h.m, h.nnz, 0.0, 0, 0);
    for (int32_t k = 0; k < h.nsos; ++k) {
        const int32_t first = starts[size_t(k)];
        const int32_t end = k + 1 < h.nsos ? starts[size_t(k) + 1] : h.nsosmem;
        require(types[size_t(k)] == 1 || types[size_t(k)] == 2);
        require((k > 0 || first == 0) && first <= end && end <= h.nsosmem);
        milp->sosSets.push_back(std::make_unique<SosSet>(end - first, types[size_t(k)],
                                                         members.data() + first, weights.data() + first));
    }
    milp->integrality = std::move(integrality);
    milp->indicators = std::move(indicators);
    return milp;
}

std::unique_ptr<ProblemData> getModel(ByteReader& r, const TaskHeader& h) {
    const uint64_t nm = uint64_t(h.n) + uint64_t(h.m);
    require(r.get<int32_t>() == h.n);
    require(r.get<int32_t>() == h.m);
    const auto lower = r.getArray<double>(nm);
    const auto upper = r.getArray<double>(nm);
    const auto objective = r.getArray<double>(nm);
    require(r.get<int32_t>() == h.nnz);
    const auto values = r.getArray<double>(uint64_t(h.nnz));
    const auto rows = r.getArray<int32_t>(uint64_t(h.nnz));
    const auto starts = r.getArray<int32_t>(uint64_t(h.n) + 1);
    checkStarts(starts, h.nnz);
    checkIndices(rows, h.m);
    const double constant = r.get<double>();
    const uint8_t maximise = r.get<uint8_t>();
    require(maximise <= 1);
    std::string name = r.getString();
    std::vector<std::string> rowNames = r.getStrings();
    std::vector<std::string> columnNames = r.getStrings();
    require(rowNames.empty() || rowNames.size() == size_t(h.m));
    require(columnNames.empty() || columnNames.size() == size_t(h.n));

    std::unique_ptr<ProblemData> data;
    switch (h.modelType) {
    case ModelType::Quadratic:
        data = makeQuadratic(r, h);
        break;
    case ModelType::Conic:
    case ModelType::Semidefinite:
        data = makeConic(r, h);
        break;
    case ModelType::QuadraticallyConstrained:
        data = makeQuadraticallyConstrained(r, h);
        break;
    case ModelType::MixedInteger:
        data = makeMixedInteger(r, h);
        break;
    default:
        data = std::make_unique<ProblemData>(h.n, h.m, h.nnz, 0.0);
        break;
    }
    copyInto(data->lower(), lower);
    copyInto(data->upper(), upper);
    copyInto(data->objective(), objective);
    copyInto(data->editMatrixValues(), values);
    copyInto(data->editRowIndices(), rows);
    copyInto(data->editColumnStarts(), starts);
    data->objectiveConstant = constant;
    data->maximise = maximise;
    data->name = std::move(name);
    data->rowNames = std::move(rowNames);
    data->columnNames = std::move(columnNames);
    return data;
}

std::unique_ptr<ModelResult> getSolution(ByteReader& r, const TaskHeader& h) {
    const uint64_t nm = uint64_t(h.n) + uint64_t(h.m);
    const int32_t status = r.get<int32_t>();
    auto primal = r.getArray<double>(nm);
    auto dual = r.getArray<double>(nm);
    auto basis = r.getArray<uint8_t>(nm);
    auto basisHeader = r.getArray<int32_t>(uint64_t(h.m) + 1);
    require(r.get<int32_t>() == h.n);
    require(r.get<int32_t>() == h.m);
    require(status >= ModelStatus::Terminated && status <= ModelStatus::SubOptimal);
    for (uint8_t b : basis) require(b <= BasisStatus::NoBasis);
    for (int32_t v : basisHeader) require(v >= -1 && int64_t(v) < int64_t(nm));

    auto result = std::make_unique<ModelResult>(h.m, h.n);
    ModelResult& s = *result;
    s.status = status;
    s.primal = std::move(primal);
    s.dual = std::move(dual);
    s.basis = std::move(basis);
    s.basisHeader = std::move(basisHeader);
    s.primalResidual = r.get<double>();
    s.dualResidual = r.get<double>();
    s.sumPrimalInfeasibilities = r.get<double>();
    s.numPrimalInfeasibilities = r.get<int32_t>();
    s.sumWidePrimalInfeasibilities = r.get<double>();
    s.sumDualInfeasibilities = r.get<double>();
    s.numDualInfeasibilities = r.get<int32_t>();
    s.numFreeDualInfeasibilities = r.get<int32_t>();
    s.numSuperbasicDualInfeasibilities = r.get<int32_t>();
    s.nonbasicNonzeros = r.get<int32_t>();
    s.sumWideDualInfeasibilities = r.get<double>();
    s.auxCode = r.get<int32_t>();
    s.simplexIterations = r.get<int32_t>();
    s.solutionTime = r.get<double>();
    s.optimizerName = r.getString();
    s.sense = r.get<double>();
    SolutionQuality& q = s.quality;
    for (double* x : {&q.maxAbsPrimal, &q.maxBoundViolation, &q.maxRowResidual, &q.maxAbsRowDual,
                      &q.maxDualSignViolation, &q.maxReducedCostResidual})
        *x = r.get<double>();
    q.countBetweenBounds = r.get<int32_t>();
    s.primalObjective = r.get<double>();
    s.dualObjective = r.get<double>();
    s.numMarks = r.get<int32_t>();
    require(s.numMarks >= 0 && uint64_t(s.numMarks) <= nm);
    return result;
}

// The dimensions a solution must have to belong to the model as it is now.
bool solutionFitsModel(const Model& model, int32_t n, int32_t m) {
    const bool problemFits = model.problem && model.problem->numColumns() == n && model.problem->numRows() == m;
    if (model.storeIsStale) return problemFits;
    if (model.store && model.store->columnCount() == n && model.store->rowCount() == m) return true;
    // Matrix variables are expanded into columns in problem data only.
    return problemFits && model.store && model.store->symMatCount() > 0;
}

// Only these file parameters are not applied: they say where remote tasks send the token
// and put their files.
bool isRemoteLocation(const std::string& name) {
    return name == "Remote/Server" || name.rfind("Remote/File/", 0) == 0;
}

// Values go through the model's setters: names this build does not know are skipped (without
// the setter's refusal line), and so are values outside a parameter's bounds (with a log line),
// as for any other way in.
void applyParameters(Model& model, const TaskParameters& p) {
    ParameterSet& set = model.parameters();
    if (p.intNames.size() == p.intValues.size()) {
        for (size_t k = 0; k < p.intNames.size(); ++k)
            if (set.findInt(p.intNames[k].c_str())) model.setIntParam(p.intNames[k].c_str(), p.intValues[k]);
    }
    if (p.realNames.size() == p.realValues.size()) {
        for (size_t k = 0; k < p.realNames.size(); ++k)
            if (set.findReal(p.realNames[k].c_str())) model.setRealParam(p.realNames[k].c_str(), p.realValues[k]);
    }
    if (p.stringNames.size() == p.stringValues.size()) {
        for (size_t k = 0; k < p.stringNames.size(); ++k) {
            const std::string& name = p.stringNames[k];
            if (name.empty() || isRemoteLocation(name)) continue;
            if (StringParamEntry* e = set.findString(name.c_str()))
                e->value = p.stringValues[k];
            else
                getMessageChannel(-1).write(4, "Warning: Ignore unrecognized string parameter [" + name + "].");
        }
    }
}

// Installs new problem data and rebuilds the store from it; on failure the model gets its
// previous form back.
TvxResult installProblem(Model& model, std::unique_ptr<ProblemData> data) {
    std::unique_ptr<ModelStore> oldStore = std::move(model.store);
    std::unique_ptr<ProblemData> oldProblem = std::move(model.problem);
    std::unique_ptr<CompressedSparseMatrix> oldColumns = std::move(model.columnMatrix);
    std::unique_ptr<CompressedSparseMatrix> oldRows = std::move(model.rowMatrix);
    std::unique_ptr<CompressedSparseMatrix> oldQuadratic = std::move(model.quadraticMatrix);
    const bool oldStale = model.storeIsStale, oldKeep = model.keepResult;

    model.problem = std::move(data);
    model.storeIsStale = false;
    model.keepResult = true;
    const TvxResult code = model.loadStoreFromProblemData(true, true);
    model.keepResult = oldKeep;
    if (code == 0) return 0;
    model.store = std::move(oldStore);
    model.problem = std::move(oldProblem);
    model.columnMatrix = std::move(oldColumns);
    model.rowMatrix = std::move(oldRows);
    model.quadraticMatrix = std::move(oldQuadratic);
    model.storeIsStale = oldStale;
    return code;
}

}  // namespace

TvxResult writeTaskFile(Model& model, const std::string& fileName, bool withModel,
                        bool withParameters, bool withSolution) {
    try {
        // Everything that can fail is done before the target is touched.
        // The build expands matrix variables into columns of the store (their count is 0
        // afterwards); the model gets them back whatever happens.
        const ProblemData* data = nullptr;
        const MatrixVariablesFoldGuard foldBack(model, !model.storeIsStale);
        if (model.storeIsStale) {
            data = model.problem.get();
        } else if (model.store && (model.store->columnCount() > 0 || model.store->symMatCount() > 0)) {
            if (const TvxResult code = model.buildProblemData(); code != 0) return code;
            data = model.problem.get();
        }

        TaskHeader h = headerOf(data);
        const bool hasColumnsOrRows = int64_t(h.n) + h.m >= 1;
        h.hasParameters = withParameters ? 1 : 0;
        h.hasModel = withModel && hasColumnsOrRows ? 1 : 0;
        h.hasSolution = withSolution && hasColumnsOrRows && model.result &&
                                model.result->status != ModelStatus::Unknown && resultFits(*model.result, h)
                            ? 1
                            : 0;

        ParameterTable table;
        try {
            model.parameters().makeTable(table);
        } catch (const ArgumentException&) {
            return -1002;
        }

        FileTarget target(fileName);
        try {
            // Compressed as the name says; the reader takes any form by its content.
            std::unique_ptr<OutputFileStream> out = target.openStream(outputKindOfName(fileName));
            ByteWriter w(*out);
            putHeader(w, h);
            if (h.hasParameters) putParameters(w, table);
            if (h.hasModel) putModel(w, *data, h);
            if (h.hasSolution) putSolution(w, *model.result, h);
            if (!w.ok()) throw target.failure(*out);
            target.finish(*out);
        } catch (const FileWriteException& e) {
            // A refused target (a FIFO, a link, no free temporary name) or a failed write (a
            // full file system) says why.
            if (namesItsCause(e)) model.logger.writeLine(e.what());
            return -1002;
        }
        return 0;
    } catch (...) {
        return currentExceptionCode(-1002);
    }
}

TvxResult readTaskFile(Model& model, std::istream& in, bool withModel, bool withParameters,
                       bool withSolution, const std::function<void()>& requireWhole) {
    if (!withModel && !withParameters && !withSolution) return 0;
    try {
        ByteReader r(in);
        const TaskHeader h = getHeader(r);
        if (h.version != kTaskFileVersion) {
            model.logger.writeLine("The task file has format version " + std::to_string(h.version) + ", not " +
                                   std::to_string(kTaskFileVersion) + ": nothing was read.");
            return -1101;
        }
        checkHeader(h);

        // Each section is read and checked in full before anything is installed; a section
        // that is not wanted is read only when a wanted one follows it.
        const bool wantSolution = withSolution && h.hasSolution;
        const bool wantModel = withModel && h.hasModel;
        TaskParameters parameters;
        if (h.hasParameters && (withParameters || wantModel || wantSolution)) parameters = getParameters(r);
        std::unique_ptr<ProblemData> data;
        if (h.hasModel && (wantModel || wantSolution)) data = getModel(r, h);
        std::unique_ptr<ModelResult> solution;
        if (wantSolution) {
            // A solution without its model must belong to the model it goes into; checked
            // before its arrays are read.
            if (!wantModel) require(solutionFitsModel(model, h.n, h.m));
            solution = getSolution(r, h);
        }
        if (requireWhole) requireWhole();

        if (wantModel) {
            const TvxResult code = installProblem(model, std::move(data));
            if (code != 0) return code;
        }
        if (withParameters && h.hasParameters) applyParameters(model, parameters);
        model.result = std::move(solution);
        return 0;
    } catch (const FileReadException&) {
        model.logger.writeLine("The task file is damaged or cut short: nothing was read.");
        return -1001;
    } catch (...) {
        return currentExceptionCode(-1001);
    }
}

}  // namespace Tarvo
