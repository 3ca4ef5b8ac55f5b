// MPS output of the model store, through the MPS file model and writer: the linear part,
// integrality, the quadratic parts, SOS sets, indicators and second-order cones. Matrix
// variables, which the form cannot hold, are refused.
// A method of ModelStore (model/ModelStore.h) defined in the file layer, beside the writer,
// so that the model layer does not depend on the file formats.
#include "core/Exceptions.h"
#include "io/ModelFiles.h"
#include "io/MpsFileModel.h"
#include "io/MpsWriter.h"
#include "model/ModelStore.h"
#include "model/ProblemData.h"

namespace Tarvo {

namespace {

// The names of `count` rows or columns ("row" or "column" as `what`), or none when the
// dictionary holds no name; a line without a name is left empty and the writer names it. A
// line whose name is empty is refused (FileWriteException): no field can carry it, and the
// writer's name in its place would read back as another model.
template <class NameAt>
std::vector<std::string> namesOf(int32_t count, int32_t named, const char* what, NameAt nameAt) {
    std::vector<std::string> names;
    if (named <= 0) return names;
    names.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const char* name = nameAt(k);
        if (!name) continue;
        if (!*name)
            throw FileWriteException(std::string("The name of ") + what + " " + std::to_string(k) +
                                     " is empty, which an MPS file cannot carry: nothing was written.");
        names[static_cast<size_t>(k)] = name;
    }
    return names;
}

}  // namespace

void ModelStore::writeMps(const std::string& fileName, int compression, int formatType, int pairsPerLine) {
    int32_t plain = 0, quadraticCone = 0, rotatedCone = 0, matrixEntry = 0;
    countColumnKinds(plain, quadraticCone, rotatedCone, matrixEntry);
    if (matrixEntry > 0 || symMatCount() > 0) refuseModelFile("MPS", "matrix variables");
    int32_t coneCount = 0;
    std::vector<int32_t> coneStarts, coneMembers, coneKinds;
    collectSecondOrderCones(columnCones(), static_cast<size_t>(columnCount()), coneCount, coneStarts,
                            coneMembers, coneKinds);
    std::unique_ptr<CompressedSparseMatrix> matrix, q;
    std::vector<std::unique_ptr<CompressedSparseMatrix>> qcMatrices;
    buildColumnMatrix(matrix);
    buildQMatrix(q);
    buildQcMatrices(qcMatrices);

    const int32_t columns = columnCount();
    const int32_t rows = rowCount();
    const bool anyInteger = countIntegerColumns() > 0;
    // The codes as stored (1 integer, 3 semi-continuous, 4 semi-continuous integer): the
    // writer gives each its own bounds.
    std::vector<uint8_t> integrality;
    if (anyInteger) integrality.assign(integerFlags(), integerFlags() + columns);
    const std::vector<std::string> columnNames =
        namesOf(columns, columnNameCount(), "column", [this](int32_t k) { return columnName(k); });
    const std::vector<std::string> rowNames =
        namesOf(rows, rowNameCount(), "row", [this](int32_t k) { return rowName(k); });

    const double infinity = kStoreInfinity;
    MpsFileModel m;
    m.setInfinity(infinity);
    m.loadProblem(*matrix, infinity, columnLowers(), columnUppers(), objectives(),
                  anyInteger ? integrality.data() : nullptr, rowLowers(), rowUppers(),
                  columnNames.empty() ? nullptr : &columnNames, rowNames.empty() ? nullptr : &rowNames);
    m.objectiveOffset = objectiveConstant;
    m.problemName = problemName();
    m.minimize = objectiveSense == 1.0 ? 1 : 0;

    std::vector<int32_t> qcRows;
    std::vector<const CompressedSparseMatrix*> qcPointers;
    for (int32_t k = 0; k < qcCount(); ++k) {
        qcRows.push_back(qcRow(k));
        qcPointers.push_back(qcMatrices[static_cast<size_t>(k)].get());
    }
    std::vector<const SosSet*> sets;
    for (int32_t k = 0; k < sosCount(); ++k) sets.push_back(getSos(k));

    MpsWriteSections sections;
    sections.quadraticObjective = q.get();
    sections.numberQuadraticConstraints = qcCount();
    sections.quadraticRows = qcRows.data();
    sections.quadraticMatrices = qcPointers.data();
    sections.numberSos = sosCount();
    sections.sosSets = sets.data();
    sections.numberCones = coneCount;
    sections.coneStarts = coneStarts.data();
    sections.coneMembers = coneMembers.data();
    sections.coneTypes = coneKinds.data();
    sections.numberIndicators = indicatorCount();
    sections.indicators = indicators();
    Tarvo::writeMps(m, fileName, compression, formatType, pairsPerLine, sections);
}

}  // namespace Tarvo
