#pragma once
// Small LP file models and LP text round trips for the LP reader and writer tests.
#include <cfloat>
#include <string>
#include <vector>

#include "io/IoTestSupport.h"
#include "io/LpFileModel.h"

namespace Tarvo::iotest {

constexpr double kLpInf = DBL_MAX;

// Loads a model from a dense row-major matrix (rows x columns; zeros are no entries).
inline void loadDense(LpFileModel& model, int32_t rows, int32_t columns,
                      const std::vector<double>& dense, const std::vector<double>& columnLower,
                      const std::vector<double>& columnUpper, const std::vector<double>& objective,
                      const std::vector<double>& rowLower, const std::vector<double>& rowUpper,
                      const uint8_t* types = nullptr) {
    std::vector<int32_t> starts{0}, index;
    std::vector<double> values;
    for (int32_t j = 0; j < columns; ++j) {
        for (int32_t i = 0; i < rows; ++i) {
            if (dense[size_t(i * columns + j)] == 0.0) continue;
            index.push_back(i);
            values.push_back(dense[size_t(i * columns + j)]);
        }
        starts.push_back(int32_t(index.size()));
    }
    auto a = CompressedSparseMatrix::fromArrays(rows, columns, int32_t(values.size()), values.data(),
                                                index.data(), starts.data());
    model.loadProblem(*a, columnLower.data(), columnUpper.data(), objective.data(), types,
                      rowLower.data(), rowUpper.data());
}

// Writes the model with names into a temporary file and returns the text.
inline std::string writtenText(LpFileModel& model) {
    TempDir dir;
    writeLpFile(model, dir.file("model.lp"), true);
    return readText(dir.file("model.lp"));
}

// Reads LP text through a temporary file named `name`.
inline void readLpText(LpFileModel& model, const std::string& text,
                       const std::string& name = "model.lp") {
    TempDir dir;
    writeText(dir.file(name), text);
    readLp(model, dir.file(name));
}

// The names of a list as strings.
inline std::vector<std::string> columnNames(const LpFileModel& model) {
    std::vector<std::string> names;
    for (int32_t j = 0; j < model.columnCount(); ++j)
        names.push_back(model.columnName(j) ? model.columnName(j) : "<null>");
    return names;
}
inline std::vector<std::string> rowNames(const LpFileModel& model) {
    std::vector<std::string> names;
    for (int32_t i = 0; i <= model.rowCount(); ++i)
        names.push_back(model.rowName(i) ? model.rowName(i) : "<null>");
    return names;
}

}  // namespace Tarvo::iotest
