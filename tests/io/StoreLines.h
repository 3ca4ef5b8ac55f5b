#pragma once
// A model's store as lines of text, for tests that compare a model with the one a written file
// reads back as.
#include <cstdio>
#include <string>
#include <vector>

#include "api/Handles.h"
#include "model/ModelStore.h"
#include "tarvex.h"

namespace Tarvo::iotest {

// What a written file must keep of the store: sense and constant, per column its cost, bounds
// and integrality code (0 continuous, 1 integer, 3 semi-continuous, 4 semi-continuous integer)
// with its entries, and per row its sides; the store's bounds, not the interface's view cut at
// 1e20. Column names too unless `withNames` is false (a sanitised copy has others).
inline std::vector<std::string> storeLines(Tvx_Mdl* handle, bool withNames = true) {
    Model& model = *toModel(handle);
    std::vector<std::string> lines;
    if (model.ensureStoreLoaded() != 0) return {"store not loaded"};
    const ModelStore& store = *model.store;
    char text[256];
    std::snprintf(text, sizeof text, "sense %g constant %a", store.objectiveSense, store.objectiveConstant);
    lines.push_back(text);
    const int n = store.columnCount(), m = store.rowCount();
    const uint8_t* codes = store.integerFlags();
    std::vector<int> rows(size_t(Tvx_getNumElements(handle)) + 1);
    std::vector<double> values(rows.size());
    for (int j = 0; j < n; ++j) {
        std::snprintf(text, sizeof text, "column %s cost %a bounds [%a, %a] code %d |",
                      withNames && store.columnName(j) ? store.columnName(j) : "", store.objective(j),
                      store.columnLower(j), store.columnUpper(j), codes ? codes[j] : 0);
        std::string line = text;
        int starts[2] = {0, 0}, total = 0;
        Tvx_getCols(handle, 1, &j, starts, rows.data(), values.data(), int(rows.size()), &total);
        for (int k = 0; k < total; ++k) {
            std::snprintf(text, sizeof text, " %d:%a", rows[size_t(k)], values[size_t(k)]);
            line += text;
        }
        lines.push_back(line);
    }
    for (int i = 0; i < m; ++i) {
        std::snprintf(text, sizeof text, "row sides [%a, %a]", store.rowLower(i), store.rowUpper(i));
        lines.push_back(text);
    }
    return lines;
}

}  // namespace Tarvo::iotest
