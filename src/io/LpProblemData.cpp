#include "io/LpProblemData.h"

#include "core/Logging.h"
#include "io/LpFileModel.h"
#include "model/ProblemData.h"

namespace Tarvo {

std::unique_ptr<ProblemData> lpProblemData(LpFileModel& model) {
    const int32_t n = model.columnCount(), m = model.rowCount();
    const CompressedSparseMatrix& a = *model.columnMatrix();
    const double constant =
        model.maximise() ? model.objectiveConstant() : -model.objectiveConstant();
    const uint8_t* types = model.columnTypes();
    bool typed = false;
    for (int32_t j = 0; types && j < n && !typed; ++j) typed = types[j] != 0;
    std::unique_ptr<ProblemData> data;
    if (typed) {
        data = std::make_unique<MilpProblemData>(
            n, m, model.objective(), model.columnUpper(), model.columnLower(), model.rowUpper(),
            model.rowLower(), a.numNonzeros, a.values.data(), a.columnStarts.data(),
            a.rowIndices.data(), constant, types, 0, nullptr, 0, nullptr);
    } else {
        data = std::make_unique<ProblemData>(n, m, model.objective(), model.columnUpper(),
                                             model.columnLower(), model.rowUpper(),
                                             model.rowLower(), a.numNonzeros, a.values.data(),
                                             a.columnStarts.data(), a.rowIndices.data(), constant);
    }
    data->name = model.problemName();
    data->maximise = model.maximise() ? 1 : 0;
    data->columnNames.reserve(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        data->columnNames.emplace_back(model.columnName(j) ? model.columnName(j) : "");
    data->rowNames.reserve(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i)
        data->rowNames.emplace_back(model.rowName(i) ? model.rowName(i) : "");
    return data;
}

std::unique_ptr<ProblemData> readLpProblemData(const std::string& fileName, SolverLogger* logger) {
    LpFileModel model;
    readLp(model, fileName);
    std::unique_ptr<ProblemData> data = lpProblemData(model);
    for (const std::string& notice : model.readNotices()) {
        const std::string line = "[WARN ] " + notice;
        if (logger)
            logger->writeLine(line);
        else
            getMessageChannel(-1).write(3, line);
    }
    return data;
}

}  // namespace Tarvo
