#pragma once
#include <cfloat>
#include <string>

#include "model/ModelStore.h"

// A store with `rows` empty linear rows r0, r1, ... and `columns` empty continuous
// columns x0, x1, ... with default bounds.
inline Tarvo::ModelStore storeWithEmptyLines(int rows, int columns) {
    Tarvo::ModelStore s;
    for (int i = 0; i < rows; ++i)
        s.addRow(0, nullptr, nullptr, -DBL_MAX, DBL_MAX, ("r" + std::to_string(i)).c_str(), true);
    for (int j = 0; j < columns; ++j)
        s.addColumn(0, nullptr, nullptr, 0, DBL_MAX, 0, ("x" + std::to_string(j)).c_str(), false,
                    true);
    return s;
}
