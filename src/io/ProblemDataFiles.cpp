// LP output of problem data (the MPS output is in ProblemDataMps.cpp).
// Methods of the problem data classes (model/ProblemData.h) defined in the file layer,
// beside the writer, so that the model layer does not depend on the file formats.
// The LP objective constant is ProblemData::lpObjectiveConstant() (LP files carry the
// negated constant).
#include <cfloat>

#include "io/LpFileModel.h"
#include "model/ProblemData.h"

namespace Tarvo {

// The linear part and the integrality, in the stored minimisation form, under the LP writer's
// default names. Bounds beyond the problem-data infinity are written as infinite.
void ProblemData::writeLp(const std::string& fileName) const {
    const int32_t n = numColumns(), m = numRows();
    auto matrix = CompressedSparseMatrix::fromArrays(m, n, numNonzeros(), values(), rowIndices(),
                                                     columnStarts());
    std::vector<double> lowerBounds(lower(), lower() + n + m);
    std::vector<double> upperBounds(upper(), upper() + n + m);
    for (double& l : lowerBounds)
        if (l < -kProblemInfinity) l = -DBL_MAX;
    for (double& u : upperBounds)
        if (u > kProblemInfinity) u = DBL_MAX;
    const uint8_t* types = nullptr;
    if (const auto* milp = dynamic_cast<const MilpProblemData*>(this))
        if (!milp->integrality.empty()) types = milp->integrality.data();
    LpFileModel model;
    model.loadProblem(*matrix, lowerBounds.data(), upperBounds.data(), objective(), types,
                      lowerBounds.data() + n, upperBounds.data() + n);
    model.setObjectiveConstant(lpObjectiveConstant());
    writeLpFile(model, fileName, true);
}

}  // namespace Tarvo
