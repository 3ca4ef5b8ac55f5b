// MPS output of problem data: each class writes its linear part through a file model and
// passes its own sections to the writer. Files carry default names and the stored
// (minimisation) objective.
// Methods of the problem data classes (model/ProblemData.h) defined in the file layer,
// beside the writer, so that the model layer does not depend on the file formats.
#include "io/ModelFiles.h"
#include "io/MpsFileModel.h"
#include "io/MpsWriter.h"
#include "model/ModelStore.h"
#include "model/ProblemData.h"

namespace Tarvo {

namespace {

// Loads the linear part of problem data into a file model; the writer takes the bounds beyond
// 1e100 as infinite, as problem data does.
void loadLinearPart(const ProblemData& data, MpsFileModel& m, const uint8_t* integrality) {
    const int32_t n = data.numColumns();
    auto a = CompressedSparseMatrix::fromArrays(data.numRows(), n, data.numNonzeros(), data.values(),
                                                data.rowIndices(), data.columnStarts());
    m.loadProblem(*a, kStoreInfinity, data.lower(), data.upper(), data.objective(), integrality,
                  data.lower() + n, data.upper() + n, nullptr, nullptr);
    m.objectiveOffset = data.objectiveConstant;
}

}  // namespace

void ProblemData::writeMps(const std::string& fileName) const {
    MpsFileModel m;
    loadLinearPart(*this, m, nullptr);
    Tarvo::writeMps(m, fileName, 0, 1, 2);
}

void MilpProblemData::writeMps(const std::string& fileName) const {
    MpsFileModel m;
    loadLinearPart(*this, m, integrality.empty() ? nullptr : integrality.data());
    std::vector<const SosSet*> sets;
    for (const auto& set : sosSets) sets.push_back(set.get());
    MpsWriteSections sections;
    sections.numberSos = numSos();
    sections.sosSets = sets.data();
    sections.numberIndicators = numIndicators();
    sections.indicators = indicators.data();
    Tarvo::writeMps(m, fileName, 0, 1, 2, sections);
}

void QpProblemData::writeMps(const std::string& fileName) const {
    MpsFileModel m;
    loadLinearPart(*this, m, nullptr);
    const int32_t n = numColumns();
    auto q = CompressedSparseMatrix::fromArrays(n, n, quadNumNonzeros(), quadValues(), quadRowIndices(),
                                                quadColumnStarts());
    MpsWriteSections sections;
    sections.quadraticObjective = q.get();
    Tarvo::writeMps(m, fileName, 0, 0, 2, sections);
}

void ConicProblemData::writeMps(const std::string& fileName) const {
    if (modelType() == ModelType::Semidefinite) refuseModelFile("MPS", "matrix variables");
    MpsFileModel m;
    loadLinearPart(*this, m, nullptr);
    int32_t count = 0;
    std::vector<int32_t> starts, members, kinds;
    collectCones(count, starts, members, kinds);
    MpsWriteSections sections;
    sections.numberCones = count;
    sections.coneStarts = starts.data();
    sections.coneMembers = members.data();
    sections.coneTypes = kinds.data();
    Tarvo::writeMps(m, fileName, 0, 0, 2, sections);
}

void QcpProblemData::writeMps(const std::string& fileName) const {
    MpsFileModel m;
    loadLinearPart(*this, m, nullptr);
    const int32_t n = numColumns();
    std::vector<std::unique_ptr<CompressedSparseMatrix>> matrices;
    std::vector<const CompressedSparseMatrix*> pointers;
    std::vector<int32_t> rows;
    for (const QuadraticConstraint& c : quadConstraints) {
        matrices.push_back(CompressedSparseMatrix::fromArrays(n, n, c.count, c.values.data(),
                                                              c.rowIndices.data(), c.columnStarts.data()));
        pointers.push_back(matrices.back().get());
        rows.push_back(c.row);
    }
    MpsWriteSections sections;
    sections.numberQuadraticConstraints = numQuadConstraints();
    sections.quadraticRows = rows.data();
    sections.quadraticMatrices = pointers.data();
    Tarvo::writeMps(m, fileName, 0, 0, 1, sections);
}

}  // namespace Tarvo
