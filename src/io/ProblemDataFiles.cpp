// LP output of problem data (the MPS output is in ProblemDataMps.cpp).
// Methods of the problem data classes (model/ProblemData.h) defined in the file layer,
// beside the writer, so that the model layer does not depend on the file formats.
// The LP objective constant is ProblemData::lpObjectiveConstant() (LP files carry the
// negated constant).
#include "io/LpFileModel.h"
#include "io/ModelFiles.h"
#include "model/ModelStore.h"
#include "model/ProblemData.h"

namespace Tarvo {

// The linear part and the integrality, in the stored minimisation form, under the LP writer's
// default names; a model with more than that (a quadratic part, cones, matrix variables,
// indicator constraints, SOS sets) is refused. Bounds beyond the problem-data infinity are
// written as infinite.
void ProblemData::writeLp(const std::string& fileName) const {
    int32_t outside = 0, quadraticCones = 0, rotatedCones = 0, matrixVariables = 0;
    if (const auto* conic = dynamic_cast<const ConicProblemData*>(this))
        conic->countCones(outside, quadraticCones, rotatedCones, matrixVariables);
    const auto* milp = dynamic_cast<const MilpProblemData*>(this);
    const std::string lost =
        lpLostParts(modelType() == ModelType::Quadratic, modelType() == ModelType::QuadraticallyConstrained,
                    quadraticCones + rotatedCones > 0, matrixVariables > 0, milp && milp->numIndicators() > 0,
                    milp && milp->numSos() > 0);
    if (!lost.empty()) refuseModelFile("LP", lost);
    const int32_t n = numColumns(), m = numRows();
    auto matrix = CompressedSparseMatrix::fromArrays(m, n, numNonzeros(), values(), rowIndices(),
                                                     columnStarts());
    std::vector<double> lowerBounds(lower(), lower() + n + m);
    std::vector<double> upperBounds(upper(), upper() + n + m);
    for (double& l : lowerBounds)
        if (l < -kProblemInfinity) l = -kStoreInfinity;
    for (double& u : upperBounds)
        if (u > kProblemInfinity) u = kStoreInfinity;
    const uint8_t* types = milp && !milp->integrality.empty() ? milp->integrality.data() : nullptr;
    LpFileModel model;
    model.loadProblem(*matrix, lowerBounds.data(), upperBounds.data(), objective(), types,
                      lowerBounds.data() + n, upperBounds.data() + n);
    model.setObjectiveConstant(lpObjectiveConstant());
    writeLpFile(model, fileName, true);
}

}  // namespace Tarvo
