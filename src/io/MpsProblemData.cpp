#include "io/MpsProblemData.h"

#include <charconv>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "io/MpsFileModel.h"
#include "io/MpsReader.h"
#include "model/ProblemData.h"

namespace Tarvo {

namespace {

// One cone record per column: members of cone c get its kind, index c and position 0 when
// they lead the cone (the first member of a quadratic cone, the first two of a rotated one).
std::vector<ColumnCone> coneRecords(const MpsFileModel& m) {
    std::vector<ColumnCone> records(static_cast<size_t>(m.numberColumns));
    for (int32_t c = 0; c < m.numberCones(); ++c) {
        const int32_t kind = m.coneTypes[static_cast<size_t>(c)] == 1 ? ConeKind::Quadratic
                                                                       : ConeKind::RotatedQuadratic;
        const int32_t leaders = kind == ConeKind::Quadratic ? 1 : 2;
        const int32_t begin = m.coneStarts[static_cast<size_t>(c)];
        const int32_t end = m.coneStarts[static_cast<size_t>(c) + 1];
        for (int32_t k = begin; k < end; ++k) {
            ColumnCone& record = records[static_cast<size_t>(m.coneMembers[static_cast<size_t>(k)])];
            record.kind = kind;
            record.coneIndex = c;
            record.position = k - begin < leaders ? 0 : 1;
        }
    }
    return records;
}

std::string shortestText(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

[[noreturn]] void refuse(const std::string& message) {
    throw FormatException("[MPS ERROR]: " + message + "\n");
}

}  // namespace

std::unique_ptr<ProblemData> readMpsProblemData(const std::string& fileName, SolverLogger* logger) {
    MpsFileModel m;
    const int32_t faulty = readMps(m, fileName);
    if (!m.matrix || faulty < 0) throw FormatException();
    auto warn = [logger](const std::string& line) {
        if (logger)
            logger->writeLine(line);
        else
            getMessageChannel(-1).write(3, line);
    };
    if (m.freeFormFrom > 0)
        warn("[WARN ] MPS file " + m.fileName + " does not keep the fixed fields (line " +
             std::to_string(m.freeFormFrom) + "): read in free form from there on.");
    if (faulty > 0) {
        // Lines skipped, lines of which one entry was skipped and lines applied although they
        // repeat or contradict earlier ones are told apart: only the skipped parts are missing
        // from the model.
        const auto lines = [](const char* kind, int32_t count) {
            return std::to_string(count) + kind + (count == 1 ? " line" : " lines");
        };
        if (m.skippedLines > 0)
            warn("[WARN ] MPS reader skipped " + lines(" faulty", m.skippedLines) + " in " + m.fileName + ".");
        if (m.partlySkippedLines > 0)
            warn("[WARN ] MPS reader skipped one faulty entry of " + lines("", m.partlySkippedLines) + " in " +
                 m.fileName + " and read the other.");
        if (m.appliedFaults > 0)
            warn("[WARN ] MPS reader applied " + lines("", m.appliedFaults) + " in " + m.fileName +
                 (m.appliedFaults == 1 ? " that repeats or contradicts an earlier one."
                                       : " that repeat or contradict earlier ones."));
        // The first few, so that the user sees what the model lacks or took.
        for (const std::string& note : m.faultNotes) warn("[WARN ]   " + note + ".");
    }
    // What the reader did as other readers do, with the first lines it happened in.
    const auto tell = [&](const MpsReadNotice& notice, const std::string& what) {
        if (notice.count == 0) return;
        warn("[WARN ] MPS reader " + what + ".");
        for (const std::string& line : notice.lines) warn("[WARN ]   " + line + ".");
    };
    const auto count = [](int64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    tell(m.tinyEntries, "dropped " + count(m.tinyEntries.count, "entry", "entries") + " of magnitude " +
                            shortestText(m.smallElement) + " or less in " + m.fileName);
    tell(m.droppedFreeRows, "dropped " + count(m.droppedFreeRows.count, "N row", "N rows") + " after the first, with " +
                                count(m.droppedFreeRowEntries, "entry", "entries") + ", in " + m.fileName +
                                ": the first N row [" + m.objectiveName + "] is the objective");
    tell(m.freedLowerBounds, "made the lower bound of " + count(m.freedLowerBounds.count, "column", "columns") +
                                 " -infinity in " + m.fileName + ": a negative UP bound without a lower bound");

    const CompressedSparseMatrix& a = *m.matrix;
    const bool quadratic = m.quadraticObjective && m.quadraticObjective->numNonzeros > 0;
    const int32_t qc = m.numberQuadraticConstraints();
    const int32_t cones = m.numberCones();
    int32_t discrete = m.numberIndicators() + m.numberSos();
    for (uint8_t t : m.integerType) discrete += t != 0;

    // A class that cannot hold a part of the file would solve a different model: refuse.
    if ((quadratic ? 1 : 0) + (qc > 0 ? 1 : 0) + (cones > 0 ? 1 : 0) > 1)
        refuse("A quadratic objective, quadratic constraints and cones cannot be combined.");
    if (discrete > 0 && (quadratic || qc > 0 || cones > 0))
        refuse("Integer columns, indicators or SOS sets cannot be combined with a quadratic "
               "objective, quadratic constraints or cones.");

    const int32_t n = m.numberColumns, rows = m.numberRows;
    const double* obj = m.objective.data();
    const double* cu = m.columnUpper.data();
    const double* cl = m.columnLower.data();
    const double* ru = m.rowUpper.data();
    const double* rl = m.rowLower.data();
    const int32_t nnz = a.numNonzeros;
    const double* values = a.values.data();
    const int32_t* starts = a.columnStarts.data();
    const int32_t* rowIndices = a.rowIndices.data();
    const double constant = m.objectiveOffset;

    std::unique_ptr<ProblemData> data;
    QpProblemData* qp = nullptr;
    if (quadratic) {
        const CompressedSparseMatrix& q = *m.quadraticObjective;
        auto made = std::make_unique<QpProblemData>(n, rows, obj, cu, cl, ru, rl, nnz, values, starts,
                                                    rowIndices, constant, q.numNonzeros, q.values.data(),
                                                    q.columnStarts.data(), q.rowIndices.data());
        qp = made.get();
        data = std::move(made);
    } else if (qc > 0) {
        std::vector<QuadraticConstraint> constraints;
        constraints.reserve(static_cast<size_t>(qc));
        for (int32_t k = 0; k < qc; ++k) {
            const CompressedSparseMatrix& q = *m.quadraticMatrices[static_cast<size_t>(k)];
            constraints.emplace_back(m.quadraticRows[static_cast<size_t>(k)], n, q.numNonzeros,
                                     q.columnStarts.data(), q.rowIndices.data(), q.values.data());
        }
        data = std::make_unique<QcpProblemData>(n, rows, obj, cu, cl, ru, rl, nnz, values, starts,
                                                rowIndices, constant, constraints.data(), qc);
    } else if (cones > 0) {
        const std::vector<ColumnCone> records = coneRecords(m);
        data = std::make_unique<ConicProblemData>(n, rows, obj, cu, cl, ru, rl, nnz, values, starts,
                                                  rowIndices, constant, records.data());
    } else if (discrete > 0) {
        std::vector<const SosSet*> sets;
        for (const auto& set : m.sosSets) sets.push_back(set.get());
        data = std::make_unique<MilpProblemData>(
            n, rows, obj, cu, cl, ru, rl, nnz, values, starts, rowIndices, constant,
            m.integerType.empty() ? nullptr : m.integerType.data(), m.numberIndicators(),
            m.indicators.data(), m.numberSos(), sets.data());
    } else {
        // The file model is dropped at the end: its matrix arrays move over.
        CompressedSparseMatrix& moved = *m.matrix;
        data = std::make_unique<ProblemData>(n, rows, obj, cu, cl, ru, rl, std::move(moved.values),
                                             std::move(moved.columnStarts), std::move(moved.rowIndices),
                                             constant);
    }

    data->name = m.problemName;
    if (m.minimize == 0) {
        // Problem data keeps the minimisation form.
        double* objective = data->objective();
        for (int32_t j = 0; j < n; ++j) objective[j] = -objective[j];
        data->objectiveConstant = -data->objectiveConstant;
        data->maximise = 1;
        if (qp) {
            double* q = qp->quadValues();
            for (int32_t k = 0; k < qp->quadNumNonzeros(); ++k) q[k] = -q[k];
        }
    }
    // The file model is dropped here: its names move over rather than being copied. The
    // reader reserved their arrays from a guess; the room it did not fill was never touched
    // and takes no memory, while a fitted copy would touch all of it again.
    data->columnNames = std::move(m.names[MpsFileModel::kColumnNames]);
    data->rowNames = std::move(m.names[MpsFileModel::kRowNames]);
    return data;
}

}  // namespace Tarvo
