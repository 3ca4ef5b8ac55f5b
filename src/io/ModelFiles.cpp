// The model side of model, solution and basis files: reading MPS, LP and SDPA files into a
// model, writing its store as MPS or LP, its IIS as LP, and the last result as a solution or
// basis file.
// Methods of the interface's Model (api/Model.h) defined in the file layer, beside the
// readers and writers they use.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "api/IndexedColumns.h"
#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "io/FileStreams.h"
#include "io/FileTarget.h"
#include "io/LpFileModel.h"
#include "io/LpProblemData.h"
#include "io/ModelFiles.h"
#include "io/MpsProblemData.h"
#include "io/SdpaFileModel.h"

namespace Tarvo {

namespace {

constexpr size_t kFlushSize = 1 << 16;
constexpr const char* kNothingToWrite = "The model has no columns and no symmetric matrices to write";

bool hasColumnsOrMatrices(const ModelStore& store) {
    return store.columnCount() > 0 || store.symMatCount() > 0;
}

// Row names with the objective name last ("def_obj" when the store has none) and column
// names, as the LP writer takes them. A row or column without a name raises ErrorException.
struct StoreNames {
    explicit StoreNames(const ModelStore& store) {
        const int32_t m = store.rowCount(), n = store.columnCount();
        rows.reserve(static_cast<size_t>(m) + 1);
        for (int32_t i = 0; i < m; ++i) {
            const char* name = store.rowName(i);
            if (!name) throw ErrorException();
            rows.push_back(name);
        }
        rows.push_back(store.objectiveName().empty() ? "def_obj" : store.objectiveName().c_str());
        columns.reserve(static_cast<size_t>(n));
        for (int32_t j = 0; j < n; ++j) {
            const char* name = store.columnName(j);
            if (!name) throw ErrorException();
            columns.push_back(name);
        }
    }
    std::vector<const char*> rows;
    std::vector<const char*> columns;
};

// The bounds of the store as dense arrays (the store's accessors give the defaults).
void storeBounds(const ModelStore& store, std::vector<double>& columnLower,
                 std::vector<double>& columnUpper, std::vector<double>& rowLower,
                 std::vector<double>& rowUpper) {
    const int32_t m = store.rowCount(), n = store.columnCount();
    columnLower.resize(static_cast<size_t>(n));
    columnUpper.resize(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        columnLower[j] = store.columnLower(j);
        columnUpper[j] = store.columnUpper(j);
    }
    rowLower.resize(static_cast<size_t>(m));
    rowUpper.resize(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        rowLower[i] = store.rowLower(i);
        rowUpper[i] = store.rowUpper(i);
    }
}

std::vector<double> storeObjective(const ModelStore& store) {
    std::vector<double> objective(static_cast<size_t>(store.columnCount()));
    for (int32_t j = 0; j < store.columnCount(); ++j) objective[j] = store.objective(j);
    return objective;
}

// The integrality codes as stored (0 continuous, 1 integer, 3 semi-continuous, 4 semi-continuous
// integer), one per column.
std::vector<uint8_t> storeIntegrality(const ModelStore& store) {
    const uint8_t* codes = store.integerFlags();
    const size_t n = static_cast<size_t>(store.columnCount());
    return codes ? std::vector<uint8_t>(codes, codes + n) : std::vector<uint8_t>(n, 0);
}

// printf-style numbers of the solution and basis files use "." whatever locale the host set.
class ClassicNumbers {
public:
    ClassicNumbers() : classic_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0))) {
        if (classic_) previous_ = uselocale(classic_);
    }
    ~ClassicNumbers() {
        if (classic_) {
            uselocale(previous_);
            freelocale(classic_);
        }
    }
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    locale_t classic_;
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

// Whole numbers below 10^15 have at most 15 significant digits, so their 14-decimal
// scientific form is exact: it is written from the integer's digits without a conversion.
size_t formatSignedExponent(double value, char* out) {
    if (!std::isfinite(value)) return size_t(std::snprintf(out, 64, " %+.14E\n", value));
    char* p = out;
    *p++ = ' ';
    *p++ = std::signbit(value) ? '-' : '+';
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
        uint64_t whole = uint64_t(magnitude);
        char digits[16];
        int count = 0;
        do {
            digits[count++] = char('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        const int exponent = count - 1;  // 0 for the value 0
        *p++ = digits[count - 1];
        *p++ = '.';
        std::memcpy(p, "00000000000000", 14);  // the decimals the digits leave
        for (int k = count - 2; k >= 0; --k) *p++ = digits[k];
        p += 15 - count;
        *p++ = 'E';
        *p++ = '+';
        *p++ = char('0' + exponent / 10);
        *p++ = char('0' + exponent % 10);
        *p++ = '\n';
        return size_t(p - out);
    }
    p = std::to_chars(p, out + 60, magnitude, std::chars_format::scientific, 14).ptr;
    // The exponent's letter stands at most five places from the end ("e+308").
    for (char* c = p - 1; c > out; --c)
        if (*c == 'e') {
            *c = 'E';
            break;
        }
    *p++ = '\n';
    return size_t(p - out);
}

namespace {

// Text written in blocks to a file that appears only when complete, compressed when its name
// ends in ".gz" or ".bz2". Lines are built in place at the end of the block.
class TextFile {
public:
    explicit TextFile(const std::string& fileName)
        : target_(fileName),
          file_(target_.openStream(outputKindOfName(fileName))),
          block_(kFlushSize + kLineRoom) {}

    void text(const std::string& text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        flushWhenFull();
    }
    // The name left-aligned in 40 characters, a blank and the value in "%+.14E".
    void nameAndValue(std::string_view name, double value) {
        char* at = paddedName(name, kNumberRoom);
        used_ = static_cast<size_t>(at + formatSignedExponent(value, at) - block_.data());
        flushWhenFull();
    }
    // " XX name" with the name left-aligned in 40 characters and a line end.
    void statusAndName(const char* status, std::string_view name) {
        char* at = room(4);
        at[0] = ' ';
        at[1] = status[0];
        at[2] = status[1];
        at[3] = ' ';
        *paddedName(name, 1) = '\n';
        flushWhenFull();
    }
    void commit() {
        flush();
        target_.finish(*file_);
    }

private:
    static constexpr size_t kNameWidth = 40;
    static constexpr size_t kNumberRoom = 64;  // the buffer formatSignedExponent takes
    static constexpr size_t kLineRoom = 256;   // a line with a name of common length

    // Room for `length` more characters at the end of the text (the block is written first
    // when it cannot take them, and grows for a longer line).
    char* room(size_t length) {
        if (used_ + length > block_.size()) {
            flush();
            if (length > block_.size()) block_.resize(length);
        }
        char* at = block_.data() + used_;
        used_ += length;
        return at;
    }
    // The name padded with blanks to kNameWidth characters and room for `tail` more; returns
    // where that room starts.
    char* paddedName(std::string_view name, size_t tail) {
        const size_t padded = std::max(name.size(), kNameWidth);
        char* at = room(padded + tail);
        if (name.size() < kNameWidth) std::memset(at, ' ', kNameWidth);
        if (!name.empty()) std::memcpy(at, name.data(), name.size());
        return at + padded;
    }
    void flushWhenFull() {
        if (used_ >= kFlushSize) flush();
    }
    void flush() {
        if (used_ == 0) return;
        if (file_->write(block_.data(), static_cast<int32_t>(used_)) != static_cast<int32_t>(used_))
            throw target_.failure(*file_);
        used_ = 0;
    }

    FileTarget target_;
    std::unique_ptr<OutputFileStream> file_;
    std::vector<char> block_;
    size_t used_ = 0;
};

std::string formatted(const char* format, const char* text) {
    const int length = std::snprintf(nullptr, 0, format, text);
    std::string out(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, text);
    out.pop_back();
    return out;
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string lpLostParts(bool quadraticObjective, bool quadraticConstraints, bool cones, bool matrixVariables,
                        bool indicators, bool sosSets) {
    std::string parts;
    auto add = [&parts](bool held, const char* what) {
        if (!held) return;
        if (!parts.empty()) parts += ", ";
        parts += what;
    };
    add(quadraticObjective, "a quadratic objective");
    add(quadraticConstraints, "quadratic constraints");
    add(cones, "second-order cones");
    add(matrixVariables, "matrix variables");
    // An indicator row would read back as an ordinary row, and the sets not at all.
    add(indicators, "indicator constraints");
    add(sosSets, "SOS sets");
    return parts;
}

void refuseModelFile(const char* format, const std::string& parts) {
    throw FileWriteException(std::string("The model holds ") + parts + ", which an " + format +
                             " file cannot hold: nothing was written.");
}

std::string modelFilePart(const char* fileName) {
    std::string part = fileName ? fileName : "";
    const size_t cut = part.find_last_of("/\\");
    if (cut != std::string::npos) part.erase(0, cut + 1);
    for (char& c : part)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return part;
}

// ---- reading

TvxResult Model::readMpsFile(const char* fileName) {
    try {
        resetStore();
        dropMatrixCopies();
        dropResult();
        try {
            problem = readMpsProblemData(fileName, &logger);
        } catch (const SolverBaseException& e) {
            logger.writeLine(e.what()[0] != '\0' ? e.what() : "Unknown exception");
            throw;
        }
        storeIsStale = true;
        return 0;
    } catch (...) {
        return currentExceptionCode(-1001);
    }
}

TvxResult Model::readLpFile(const char* fileName) {
    return guardedCall(-1001, [&] {
        resetStore();
        dropMatrixCopies();
        dropResult();
        try {
            problem = readLpProblemData(fileName, &logger);
        } catch (const SolverBaseException& e) {
            logger.writeLine(e.what()[0] != '\0' ? e.what() : "Unknown exception");
            throw;
        }
        storeIsStale = true;
        return 0;
    });
}

namespace {

// Adds the rows, columns and cone records of an SDPA file model to the model's empty store,
// freeing the file model's linear part once the store holds it.
TvxResult loadSdpaIntoStore(Model& model, SdpaFileModel& sdpa) {
    ModelStore& store = *model.store;
    const int32_t m = sdpa.rowCount(), n = sdpa.columnCount();
    const CompressedSparseMatrix& a = *sdpa.matrix();
    // Size the store once, not by doubling; the column names need no name table.
    store.useIndexedColumnNames(SdpaFileModel::kColumnPrefix);
    store.reserve(m, n, static_cast<int32_t>(std::min<int64_t>(a.values.size(), INT32_MAX)));
    std::vector<std::string> rowNames;
    std::vector<const char*> pointers;
    for (int32_t i = 0; i < m; ++i) rowNames.push_back(sdpa.rowName(i));
    for (const std::string& name : rowNames) pointers.push_back(name.c_str());
    if (TvxResult code = model.addRows(m, sdpa.rowLower(), sdpa.rowUpper(), nullptr, nullptr, nullptr,
                                       pointers.data(), SideSource::ProblemData))
        return code;
    if (TvxResult code = addColumnsWithIndexedNames(model, n, sdpa.columnLower(), sdpa.columnUpper(),
                                                    sdpa.objective(), a.columnStarts.data(),
                                                    a.rowIndices.data(), a.values.data(),
                                                    SdpaFileModel::kColumnPrefix, RunStop::poll))
        return code;
    sdpa.releaseLinearPart();
    store.resetColumnCones(true);
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        store.setColumnCone(j, sdpa.columnCones()[j]);
    }
    return 0;
}

}  // namespace

TvxResult Model::readSdpaFile(const char* fileName) {
    const TvxResult code = guardedCall(-1001, [&]() -> TvxResult {
        resetStore();
        storeIsStale = false;
        problem.reset();
        dropMatrixCopies();
        dropResult();
        SdpaFileModel sdpa;
        sdpa.build(fileName, &logger);
        RunStop::poll();
        if (TvxResult code = loadSdpaIntoStore(*this, sdpa)) return code;
        RunStop::poll();
        setMaxObjSense();
        setObjOffset(0.0);
        store->setObjectiveName("obj");
        store->setProblemName(sdpa.problemName().c_str());
        sdpa.clear();
        // Every element of a dense block is a column, and a solve works on problem data: the
        // model keeps that form alone, and the store is built from it again when asked for.
        if (TvxResult code = buildProblemData()) return code;
        RunStop::poll();
        problem->objectiveName = store->objectiveName();
        if (auto* conic = dynamic_cast<ConicProblemData*>(problem.get())) conic->entryColumnsAreOwn = true;
        resetStore();
        dropMatrixCopies();
        storeIsStale = true;
        // A press during the last steps still ends the read.
        RunStop::poll();
        return 0;
    });
    // A read that failed or was stopped (Ctrl-C) leaves no part of the file's model.
    if (code != 0) becomeEmpty();
    return code;
}

// ---- writing model files

namespace {

// Runs a model-file write: a failure's code, and in the model's log the cause a refused
// write names (a part or a name the form cannot hold, a refused target).
template <class Body>
TvxResult loggedWrite(Model& model, Body&& body) {
    try {
        return body();
    } catch (const FileWriteException& e) {
        if (namesItsCause(e)) model.logger.writeLine(e.what());
        return currentExceptionCode(-1002);
    } catch (...) {
        return currentExceptionCode(-1002);
    }
}

}  // namespace

TvxResult Model::writeModelFile(const char* fileName) {
    return loggedWrite(*this, [&]() -> TvxResult {
        if (TvxResult code = ensureStoreLoaded()) return code;
        if (!hasColumnsOrMatrices(*store)) return refuse(-2001, kNothingToWrite);
        // Compressed as the name's ending says, under exactly that name.
        store->writeMps(fileName, 0, 1, 2);
        return 0;
    });
}

TvxResult Model::writeLpFile(const char* fileName) {
    return loggedWrite(*this, [&]() -> TvxResult {
        if (TvxResult code = ensureStoreLoaded()) return code;
        if (!hasColumnsOrMatrices(*store)) return refuse(-2001, kNothingToWrite);
        int32_t plain = 0, quadraticCone = 0, rotatedCone = 0, matrixEntry = 0;
        store->countColumnKinds(plain, quadraticCone, rotatedCone, matrixEntry);
        const std::string lost =
            lpLostParts(store->countNonzeroQ() > 0, store->qcCount() > 0, quadraticCone + rotatedCone > 0,
                        matrixEntry > 0 || store->symMatCount() > 0, store->indicatorCount() > 0,
                        store->sosCount() > 0);
        if (!lost.empty()) refuseModelFile("LP", lost);
        StoreNames names(*store);
        rebuildMatrixCopies();
        LpFileModel lp;
        lp.setMaximise(store->objectiveSense == -1.0);
        std::vector<double> columnLower, columnUpper, rowLower, rowUpper;
        storeBounds(*store, columnLower, columnUpper, rowLower, rowUpper);
        const std::vector<double> objective = storeObjective(*store);
        const std::vector<uint8_t> integrality = storeIntegrality(*store);
        lp.loadProblem(*columnMatrix, columnLower.data(), columnUpper.data(), objective.data(),
                       integrality.data(), rowLower.data(), rowUpper.data());
        assignCString(lp.problemNameField(), store->problemName().c_str());
        lp.setNames(names.rows.data(), names.columns.data());
        // LP files carry the negated constant.
        lp.setObjectiveConstant(-store->objectiveConstant);
        Tarvo::writeLpFile(lp, fileName, true);
        return 0;
    });
}

TvxResult Model::writeIisLpFile(const char* fileName) {
    return loggedWrite(*this, [&]() -> TvxResult {
        if (!hasIis()) return refuse(-3004, "The model has no IIS to write (Tvx_computeIIS finds one)");
        if (TvxResult code = ensureStoreLoaded()) return code;
        if (!hasColumnsOrMatrices(*store)) return refuse(-2001, kNothingToWrite);
        StoreNames names(*store);
        std::vector<double> columnLower, columnUpper, rowLower, rowUpper;
        storeBounds(*store, columnLower, columnUpper, rowLower, rowUpper);
        // Only the bounds that belong to the IIS stay; everything else becomes free.
        const int32_t n = store->columnCount(), m = store->rowCount();
        const int32_t resultColumns = result->numColumns();
        auto mark = [&](int64_t index) -> uint8_t {
            return index >= 0 && static_cast<size_t>(index) < result->basis.size()
                       ? result->basis[index]
                       : 0;
        };
        auto keepMarked = [](uint8_t code, double& lower, double& upper, int64_t& count) {
            if (code == 5) {
                count += 2;
            } else if (code == 3) {
                upper = kStoreInfinity;
                count += 1;
            } else if (code == 2) {
                lower = -kStoreInfinity;
                count += 1;
            } else {
                lower = -kStoreInfinity;
                upper = kStoreInfinity;
            }
        };
        int64_t columnBounds = 0, rowBounds = 0;
        for (int32_t j = 0; j < n; ++j)
            keepMarked(mark(j), columnLower[j], columnUpper[j], columnBounds);
        for (int32_t i = 0; i < m; ++i)
            keepMarked(mark(int64_t(resultColumns) + i), rowLower[i], rowUpper[i], rowBounds);
        rebuildMatrixCopies();
        LpFileModel lp;
        const std::vector<double> zeros(static_cast<size_t>(n), 0.0);
        const std::vector<uint8_t> integrality = storeIntegrality(*store);
        lp.loadProblem(*columnMatrix, columnLower.data(), columnUpper.data(), zeros.data(),
                       integrality.data(), rowLower.data(), rowUpper.data());
        lp.setMaximise(store->objectiveSense == -1.0);
        lp.setObjectiveConstant(0.0);
        std::string name = store->problemName() + "_IIS\n";
        if (rowBounds != 0)
            name += "\\This is an infeasible LP file that contains an IIS (" +
                    std::to_string(rowBounds) + " row bounds and " + std::to_string(columnBounds) +
                    " column bounds).";
        else
            name +=
                "\\This is an infeasible LP file that contains only contradictory variable bounds.";
        assignCString(lp.problemNameField(), name.c_str());
        lp.setNames(names.rows.data(), names.columns.data());
        lp.setWriteFreeRows(0);
        lp.setWriteFreeColumns(0);
        Tarvo::writeLpFile(lp, fileName, true);
        return 0;
    });
}

TvxResult Model::writeSdpaFile(const char*) {
    return guardedCall(-1002, [&]() -> TvxResult {
        if (TvxResult code = ensureStoreLoaded()) return code;
        if (!hasColumnsOrMatrices(*store)) return refuse(-2001, kNothingToWrite);
        logger.writeLine("SDPA files are read, never written: nothing was written.");
        throw ErrorException();
    });
}

// ---- solution and basis files

namespace {

// The problem name, line counts and line names a solution or basis file shows: the store's,
// or, while the store is stale (a model read from a file), the ones a store built from the
// problem data would take. Building the whole store only for its names would cost a large
// model as much as its solve.
class FileLineNames {
public:
    explicit FileLineNames(const Model& model) : model_(model), data_(plainData(model)) {}

    // True when the names come from the problem data (the store is not built).
    bool fromData() const { return data_ != nullptr; }
    const std::string& problemName() const { return data_ ? data_->name : model_.store->problemName(); }
    int32_t columnCount() const { return data_ ? data_->numColumns() : model_.store->columnCount(); }
    int32_t rowCount() const { return data_ ? data_->numRows() : model_.store->rowCount(); }
    // The name of column j (row i); `scratch` holds a default name the data does not carry.
    std::string_view columnName(int32_t j, std::string& scratch) const {
        if (!data_) return view(model_.store->columnName(j));
        if (data_->columnNames.size() == size_t(data_->numColumns())) {
            if (const std::string* prefix = data_->columnNames.indexedPrefix()) {
                scratch = *prefix + std::to_string(j);  // without making the whole list
                return scratch;
            }
            return data_->columnNames[size_t(j)];
        }
        scratch = defaultLineName("def_c%10.10d", j);
        return scratch;
    }
    std::string_view rowName(int32_t i, std::string& scratch) const {
        if (!data_) return view(model_.store->rowName(i));
        if (data_->rowNames.size() == size_t(data_->numRows())) return data_->rowNames[size_t(i)];
        scratch = defaultLineName("def_r%10.10d", i);
        return scratch;
    }

private:
    static std::string_view view(const char* name) { return name ? std::string_view(name) : std::string_view(); }
    // The stale store's problem data when its lines are the store's lines one for one (a
    // linear or quadratic model, or one whose matrix-entry columns are its own: no indicator
    // rows or cone columns the store adds).
    static const ProblemData* plainData(const Model& model) {
        const ProblemData* data = model.storeIsStale ? model.problem.get() : nullptr;
        if (!data) return nullptr;
        const auto* conic = dynamic_cast<const ConicProblemData*>(data);
        if (conic && conic->entryColumnsAreOwn) return data;
        if (data->modelType() != ModelType::Linear && data->modelType() != ModelType::Quadratic)
            return nullptr;
        return data;
    }

    const Model& model_;
    const ProblemData* data_;
};

// Opens the file and lets `body` write the text with the model's line names; a file that
// cannot be created or written logs `failure` with the name and gives -1002.
template <class Body>
TvxResult writeTextFile(Model& model, const char* fileName, const char* failure, Body&& body) {
    std::unique_ptr<TextFile> file;
    try {
        file = std::make_unique<TextFile>(fileName);
    } catch (const FileWriteException& e) {
        model.logger.logTextWithString(failure, fileName);
        // A refused target (a FIFO, a link, no free temporary name) says why.
        if (namesItsCause(e)) model.logger.writeLine(e.what());
        return -1002;
    } catch (...) {
        model.logger.logTextWithString(failure, fileName);
        return -1002;
    }
    const FileLineNames names(model);
    if (!names.fromData())
        if (TvxResult code = model.ensureStoreLoaded()) return code;
    try {
        body(*file, names);
        file->commit();
    } catch (const FileWriteException& e) {
        model.logger.logTextWithString(failure, fileName);
        // The system's reason, such as a full file system.
        if (namesItsCause(e)) model.logger.writeLine(e.what());
        return -1002;
    }
    return 0;
}

}  // namespace

TvxResult Model::writeSolutionFile(const char* fileName) {
    return writeTextFile(
        *this, fileName, "Unable to write the primal solution to file: ",
        [&](TextFile& file, const FileLineNames& names) {
            ClassicNumbers numbers;
            const bool solved = result && result->hasSolution();
            const double sign = solved && result->sense < 0 ? -1.0 : 1.0;
            std::string scratch;
            file.text(formatted("NAME             : %s\n", names.problemName().c_str()));
            file.text(formatted("PRIMAL OBJECTIVE : %+.14E\n",
                                solved ? sign * result->primalObjective : 0.0));
            const bool mixedInteger =
                result && result->auxCode >= -19999 && result->auxCode <= -10000;
            if (!mixedInteger)
                file.text(formatted("DUAL OBJECTIVE   : %+.14E\n",
                                    solved ? sign * result->dualObjective : 0.0));
            file.text(formatted("PROBLEM STATUS   : %s\n",
                                statusText(result ? result->status : ModelStatus::Unknown)));
            file.text("\nVARIABLES\n");
            // Lines the result does not cover (indicator rows have no dual value) show 0.
            for (int32_t j = 0; j < names.columnCount(); ++j) {
                double value = 0.0;
                if (solved && resultColumnFault(j).empty()) getPrimalSoln(j, value);
                file.nameAndValue(names.columnName(j, scratch), value);
            }
            file.text("\nCONSTRAINTS\n");
            for (int32_t i = 0; i < names.rowCount(); ++i) {
                double value = 0.0;
                if (names.fromData()) {
                    // Every row of the data is a linear row; duals as getDualSoln gives them.
                    if (solved && i < result->numRows()) value = sign * result->dual[size_t(result->numColumns() + i)];
                } else if (solved && resultRowFault(i).empty()) {
                    getDualSoln(i, value);
                }
                file.nameAndValue(names.rowName(i, scratch), value);
            }
        });
}

TvxResult Model::writeBasisFile(const char* fileName) {
    return writeTextFile(
        *this, fileName, "Unable to write the solution basis to file: ",
        [&](TextFile& file, const FileLineNames& names) {
            const bool solved = result && result->hasSolution();
            auto code = [&](int64_t index) -> const char* {
                if (!solved) return "UK";
                if (index < 0 || static_cast<size_t>(index) >= result->basis.size()) return "UN";
                switch (result->basis[index]) {
                    case BasisStatus::Free:
                        return "FR";
                    case BasisStatus::Basic:
                        return "BS";
                    case BasisStatus::AtUpper:
                        return "UU";
                    case BasisStatus::AtLower:
                        return "UL";
                    case BasisStatus::Superbasic:
                        return "SB";
                    case BasisStatus::Fixed:
                        return "EQ";
                    default:
                        return "UN";
                }
            };
            const auto line = [&](const char* status, std::string_view name) { file.statusAndName(status, name); };
            std::string scratch;
            file.text(formatted("NAME             : %s\n", names.problemName().c_str()));
            const int64_t columns = solved ? result->numColumns() : 0;
            for (int32_t i = 0; i < names.rowCount(); ++i) line(code(columns + i), names.rowName(i, scratch));
            for (int32_t j = 0; j < names.columnCount(); ++j) line(code(j), names.columnName(j, scratch));
            file.text("ENDATA\n");
        });
}

}  // namespace Tarvo
