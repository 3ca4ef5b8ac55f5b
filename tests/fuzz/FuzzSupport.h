#pragma once
// Shared frame of the reader fuzz targets: one model for the whole run, made through the C
// interface with a temporary installation, its log and the library's standard output
// silenced, and the input written to a file of this process under the reader's suffix.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../ScratchDir.h"
#include <cstring>
#include <iterator>
#include <vector>

#include "api/Handles.h"
#include "api/Model.h"
#include "core/Logging.h"
#include "model/ModelStore.h"
#include "tarvex.h"

namespace tarvexfuzz {

inline Tvx_Mdl* fuzzModel() {
    static Tvx_Mdl* model = [] {
        static const ProcessScratchDir dir("tarvex_fuzz_home_");
        const std::filesystem::path& home = dir.path();
        std::filesystem::create_directories(home / "linux64-x86" / "lib");
        ::setenv("TARVEX_HOME", home.c_str(), 1);
        // Name warnings go to standard output; libFuzzer reports on standard error.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        Tarvo::getMessageChannel(-1).setConsole(0);
        Tvx_Mdl* made = nullptr;
        if (Tvx_createMdl(&made) != 0) std::abort();
        Tvx_setLogToConsole(made, 0);
        return made;
    }();
    return model;
}

// Writes the input into this process's file with the suffix and returns its name.
inline std::string inputFile(const uint8_t* data, size_t size, const char* suffix) {
    static const ProcessScratchDir dir("tarvex_fuzz_", std::filesystem::is_directory("/dev/shm")
                                                           ? std::filesystem::path("/dev/shm")
                                                           : std::filesystem::temp_directory_path());
    const std::string name = (dir.path() / "input").string() + suffix;
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return name;
}

// A second model of the run, for the file written back.
inline Tvx_Mdl* secondModel() {
    static Tvx_Mdl* model = [] {
        fuzzModel();  // the installation and the silenced outputs
        Tvx_Mdl* made = nullptr;
        if (Tvx_createMdl(&made) != 0) std::abort();
        Tvx_setLogToConsole(made, 0);
        return made;
    }();
    return model;
}

[[noreturn]] inline void mismatch(const std::string& what, const std::string& written) {
    std::fprintf(stderr, "The file written back reads as another model: %s.\nThe file written:\n%s\n", what.c_str(),
                 written.c_str());
    std::abort();
}

inline std::string fileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Doubles equal as values (0 and -0 alike), or both NaN.
inline bool sameValue(double x, double y) { return x == y || (x != x && y != y); }

// The integrality code of column j as a written file keeps it (0 continuous, 1 integer, 3
// semi-continuous, 4 semi-continuous integer): a semi-continuous column with the upper bound 0
// takes no other values than the plain column, and is written as that.
inline int integralityCode(const Tarvo::ModelStore& store, int j) {
    const uint8_t* codes = store.integerFlags();
    const int code = codes ? codes[j] : 0;
    if ((code == 3 || code == 4) && store.columnUpper(j) == 0.0) return code == 4 ? 1 : 0;
    return code;
}

// The columns of a model as an LP file holds them: each with its cost, bounds, integrality and
// entries (rows and values), in no order and without names; columns with nothing in them (no
// cost, no entry, the default bounds, continuous) are left out, as LP files name a column only
// where it takes part. Bounds are the store's, which the interface would show cut at 1e20.
inline std::vector<std::string> lpColumns(Tvx_Mdl* model) {
    Tarvo::Model& object = *Tarvo::toModel(model);
    object.ensureStoreLoaded();
    const Tarvo::ModelStore& store = *object.store;
    const int n = Tvx_getNumCols(model);
    const int capacity = Tvx_getNumElements(model) + 1;
    std::vector<int> rows(static_cast<size_t>(capacity));
    std::vector<double> values(static_cast<size_t>(capacity));
    std::vector<std::string> columns;
    for (int j = 0; j < n; ++j) {
        double cost = 0, lower = 0, upper = 0;
        int integer = 0, starts[2] = {0, 0}, total = 0;
        Tvx_getObjs(model, 1, &j, &cost);
        lower = store.columnLower(j);
        upper = store.columnUpper(j);
        integer = integralityCode(store, j);
        Tvx_getCols(model, 1, &j, starts, rows.data(), values.data(), capacity, &total);
        if (total == 0 && cost == 0.0 && lower == 0.0 && upper >= Tarvo::kStoreInfinity && integer == 0) continue;
        // Compared as values: -0 and 0 are the same bound, cost or entry (adding 0 makes -0 0).
        char text[96];
        std::snprintf(text, sizeof text, "%a %a %a %d |", cost + 0.0, lower + 0.0, upper + 0.0, integer);
        std::string column = text;
        for (int k = 0; k < std::min(total, capacity); ++k) {
            std::snprintf(text, sizeof text, " %d:%a", rows[static_cast<size_t>(k)], values[static_cast<size_t>(k)] + 0.0);
            column += text;
        }
        columns.push_back(column);
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

// Aborts, naming the first difference, unless the two models are the same model: sizes,
// sense and constant, every column's and row's bounds, cost, integrality and name, the matrix
// entry by entry, and the counts of the other parts (quadratic, sets, indicators, cones).
// With `lpFile`, names are not compared, and when the second model has fewer columns they are
// matched by name: a column of the first model that the second lacks may only be one with
// nothing in it (no cost, no entry, the default bounds), as LP files name a column only where
// it takes part.
inline void requireSameModel(Tvx_Mdl* a, Tvx_Mdl* b, const std::string& written, bool lpFile) {
    const auto sameCount = [&](const char* what, long x, long y) {
        if (x != y) mismatch(std::string(what) + " " + std::to_string(x) + " and " + std::to_string(y), written);
    };
    const int n = Tvx_getNumCols(a), m = Tvx_getNumRows(a), nb = Tvx_getNumCols(b);
    const bool byName = false;
    if (!lpFile) sameCount("columns", n, nb);
    sameCount("rows", m, Tvx_getNumRows(b));
    sameCount("entries", Tvx_getNumElements(a), Tvx_getNumElements(b));
    sameCount("indicators", Tvx_getNumIndicators(a), Tvx_getNumIndicators(b));
    sameCount("sets", Tvx_getNumSOSs(a), Tvx_getNumSOSs(b));
    sameCount("maximising", Tvx_isMaxObjSense(a), Tvx_isMaxObjSense(b));
    if (!sameValue(Tvx_getObjOffset(a), Tvx_getObjOffset(b))) mismatch("objective constants", written);
    Tarvo::Model& ma = *Tarvo::toModel(a);
    Tarvo::Model& mb = *Tarvo::toModel(b);
    ma.ensureStoreLoaded();
    mb.ensureStoreLoaded();
    const Tarvo::ModelStore& sa = *ma.store;
    const Tarvo::ModelStore& sb = *mb.store;
    sameCount("quadratic objective entries", sa.countNonzeroQ(), sb.countNonzeroQ());
    sameCount("quadratic constraints", sa.qcCount(), sb.qcCount());
    int32_t ka[4] = {0, 0, 0, 0}, kb[4] = {0, 0, 0, 0};
    sa.countColumnKinds(ka[0], ka[1], ka[2], ka[3]);
    sb.countColumnKinds(kb[0], kb[1], kb[2], kb[3]);
    for (int k = 1; k < 4; ++k) sameCount("columns of a cone kind", ka[k], kb[k]);
    char na[512], nb2[512];
    if (lpFile) {
        // LP files keep neither the columns' order nor their empty columns (see lpColumns).
        const std::vector<std::string> ca = lpColumns(a), cb = lpColumns(b);
        if (ca != cb) {
            size_t k = 0;
            while (k < ca.size() && k < cb.size() && ca[k] == cb[k]) ++k;
            mismatch("columns [" + (k < ca.size() ? ca[k] : std::string()) + "] and [" +
                         (k < cb.size() ? cb[k] : std::string()) + "]",
                     written);
        }
        for (int i = 0; i < m; ++i)
            if (!sameValue(sa.rowLower(i), sb.rowLower(i)) || !sameValue(sa.rowUpper(i), sb.rowUpper(i)))
                mismatch("sides of row " + std::to_string(i), written);
        return;
    }
    const auto columnName = [&](Tvx_Mdl* model, int j, char* buffer) {
        buffer[0] = '\0';
        Tvx_getColName(model, j, buffer, 512, nullptr);
        return std::string(buffer);
    };
    // Column j of the first model is column match[j] of the second (or -1).
    std::vector<int> match(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        const std::string name = columnName(a, j, na);
        match[static_cast<size_t>(j)] = byName ? Tvx_getColIndex(b, name.c_str()) : j;
        if (!lpFile && name != columnName(b, j, nb2))
            mismatch("column names [" + name + "] and [" + std::string(nb2) + "]", written);
    }
    const auto one = [](Tvx_Mdl* model, auto get, int j) {
        double value = 0.0;
        get(model, 1, &j, &value);
        return value;
    };
    const auto entriesOf = [](Tvx_Mdl* model, int j, std::vector<int>& rows, std::vector<double>& values) {
        int starts[2] = {0, 0}, total = 0;
        const int capacity = Tvx_getNumElements(model) + 1;
        rows.assign(static_cast<size_t>(capacity), 0);
        values.assign(static_cast<size_t>(capacity), 0.0);
        Tvx_getCols(model, 1, &j, starts, rows.data(), values.data(), capacity, &total);
        rows.resize(static_cast<size_t>(std::min(total, capacity)));
        values.resize(rows.size());
    };
    std::vector<int> rowsA, rowsB;
    std::vector<double> valuesA, valuesB;
    int matched = 0;
    for (int j = 0; j < n; ++j) {
        const int k = match[static_cast<size_t>(j)];
        const std::string name = columnName(a, j, na);
        entriesOf(a, j, rowsA, valuesA);
        const int integerA = integralityCode(sa, j);
        if (k < 0) {
            if (!rowsA.empty() || one(a, Tvx_getObjs, j) != 0.0 || sa.columnLower(j) != 0.0 ||
                sa.columnUpper(j) < Tarvo::kStoreInfinity || integerA != 0)
                mismatch("column [" + name + "] is lost", written);
            continue;
        }
        ++matched;
        const std::string at = " of column [" + name + "]";
        if (!sameValue(one(a, Tvx_getObjs, j), one(b, Tvx_getObjs, k))) mismatch("cost" + at, written);
        // The store's bounds: the interface shows them cut at 1e20.
        if (!sameValue(sa.columnLower(j), sb.columnLower(k))) mismatch("lower bound" + at, written);
        if (!sameValue(sa.columnUpper(j), sb.columnUpper(k))) mismatch("upper bound" + at, written);
        if (integerA != integralityCode(sb, k)) mismatch("integrality" + at, written);
        entriesOf(b, k, rowsB, valuesB);
        if (rowsA != rowsB) mismatch("rows of the entries" + at, written);
        for (size_t e = 0; e < valuesA.size(); ++e)
            if (!sameValue(valuesA[e], valuesB[e])) mismatch("entry " + std::to_string(e) + at, written);
    }
    if (matched != nb) mismatch("columns " + std::to_string(matched) + " matched of " + std::to_string(nb), written);
    for (int i = 0; i < m; ++i) {
        Tvx_getRowName(a, i, na, sizeof na, nullptr);
        Tvx_getRowName(b, i, nb2, sizeof nb2, nullptr);
        if (!lpFile && std::strcmp(na, nb2) != 0)
            mismatch("row names [" + std::string(na) + "] and [" + nb2 + "]", written);
        if (!sameValue(sa.rowLower(i), sb.rowLower(i)) || !sameValue(sa.rowUpper(i), sb.rowUpper(i)))
            mismatch("sides of row [" + std::string(na) + "]", written);
    }
}

// Reads the input as a model file of the reader the suffix selects, then queries the model so
// that the store is rebuilt from what was read. With `roundTrip`, a file that reads is written
// back in its own form and read again: the two models must be the same (a write may refuse a
// model it cannot hold, naming why).
inline void readModelFile(const uint8_t* data, size_t size, const char* suffix, bool roundTrip = false) {
    Tvx_Mdl* model = fuzzModel();
    const std::string name = inputFile(data, size, suffix);
    if (Tvx_readProb(model, name.c_str()) != 0) return;
    Tvx_getNumCols(model);
    Tvx_getNumRows(model);
    if (!roundTrip) return;
    const std::string back = name + ".back" + suffix;
    if (Tvx_writeProb(model, back.c_str()) != 0) return;
    Tvx_Mdl* second = secondModel();
    if (Tvx_readProb(second, back.c_str()) != 0) mismatch("the file written back is refused", fileText(back));
    requireSameModel(model, second, fileText(back), std::strcmp(suffix, ".lp") == 0);
}

}  // namespace tarvexfuzz
