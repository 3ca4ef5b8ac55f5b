// Task files: layout, round trips of every model kind, and damaged files that must leave
// the model as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "IoTestSupport.h"
#include "api/ApiFixture.h"
#include "io/TaskFile.h"
#include "model/ProblemData.h"

using namespace Tarvo;
using Tarvo::iotest::TempDir;
using Tarvo::iotest::readText;
using Tarvo::iotest::writeText;

namespace {

constexpr size_t kHeader = 43;

template <typename T>
T at(const std::string& bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void patch(std::string& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Builds task-file bytes by hand for files the writer never makes.
class Bytes {
public:
    template <typename T>
    Bytes& put(T value) {
        text.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    Bytes& str(const std::string& s) {
        put<uint64_t>(s.size());
        text += s;
        return *this;
    }
    Bytes& strs(const std::vector<std::string>& list) {
        put<uint64_t>(list.size());
        for (const auto& s : list) str(s);
        return *this;
    }
    Bytes& header(int32_t m, int32_t n, int32_t nnz, uint8_t params, uint8_t model, uint8_t soln,
                  int32_t version = 2501, int32_t type = 0) {
        for (int32_t v : {m, n, nnz, 0, 0, 0, 0, 0}) put(v);
        return put(params).put(model).put(soln).put(version).put(type);
    }
    std::string text;
};

// Problem data of each kind over the same linear part: 3 columns, 2 rows, 4 entries.
std::unique_ptr<ProblemData> makeProblem(int32_t type) {
    const double obj[] = {1, -2, 3}, cu[] = {4, 1e30, 6}, cl[] = {0, -1e30, 1};
    const double ru[] = {10, 1e30}, rl[] = {-1e30, 2};
    const double values[] = {1, 2, 3, 4};
    const int32_t starts[] = {0, 2, 3, 4}, rows[] = {0, 1, 0, 1};
    std::unique_ptr<ProblemData> data;
    switch (type) {
    case ModelType::Quadratic: {
        const double qv[] = {2, 1, 1, 4};
        const int32_t qs[] = {0, 2, 4, 4}, qr[] = {0, 1, 0, 1};
        auto qp = std::make_unique<QpProblemData>(3, 2, obj, cu, cl, ru, rl, 4, values, starts, rows, 0.5,
                                                  4, qv, qs, qr);
        qp->definiteness = 7;
        data = std::move(qp);
        break;
    }
    case ModelType::Conic:
    case ModelType::Semidefinite: {
        std::vector<ColumnCone> cones(3);
        cones[0] = {ConeKind::Quadratic, 0, 0, 3};
        cones[1] = {ConeKind::Quadratic, 0, 1, 3};
        if (type == ModelType::Semidefinite) cones[2] = {ConeKind::SymMatEntry, 0, 0, 0};
        data = std::make_unique<ConicProblemData>(3, 2, obj, cu, cl, ru, rl, 4, values, starts, rows, 0.5,
                                                  cones.data());
        break;
    }
    case ModelType::QuadraticallyConstrained: {
        const int32_t qs[] = {0, 1, 1, 2}, qr[] = {0, 2};
        const double qv[] = {1.5, 2.5};
        QuadraticConstraint qc(1, 3, 2, qs, qr, qv);
        qc.reserved = 9;
        data = std::make_unique<QcpProblemData>(3, 2, obj, cu, cl, ru, rl, 4, values, starts, rows, 0.5, &qc, 1);
        break;
    }
    case ModelType::MixedInteger: {
        const uint8_t integrality[] = {1, 0, 1};
        const IndicatorRecord indicator{1, 0, 1};
        const int32_t m1[] = {0, 1}, m3[] = {0, 1, 2};
        const double w1[] = {1, 2}, w3[] = {3, 5, 9};
        SosSet a(2, 1, m1, w1), b(0, 2, nullptr, nullptr), c(3, 2, m3, w3);
        const SosSet* sets[] = {&a, &b, &c};
        data = std::make_unique<MilpProblemData>(3, 2, obj, cu, cl, ru, rl, 4, values, starts, rows, 0.5,
                                                 integrality, 1, &indicator, 3, sets);
        break;
    }
    default:
        data = std::make_unique<ProblemData>(3, 2, obj, cu, cl, ru, rl, 4, values, starts, rows, 0.5);
        break;
    }
    data->maximise = 1;
    data->name = "sample";
    data->columnNames = {"x", "y", "z"};
    data->rowNames = {"r0", "r1"};
    return data;
}

void expectSameProblem(const ProblemData& a, const ProblemData& b) {
    ASSERT_EQ(a.modelType(), b.modelType());
    ASSERT_EQ(a.numColumns(), b.numColumns());
    ASSERT_EQ(a.numRows(), b.numRows());
    ASSERT_EQ(a.numNonzeros(), b.numNonzeros());
    const int nm = a.numColumns() + a.numRows();
    for (int i = 0; i < nm; ++i) {
        EXPECT_EQ(a.lower()[i], b.lower()[i]);
        EXPECT_EQ(a.upper()[i], b.upper()[i]);
        EXPECT_EQ(a.objective()[i], b.objective()[i]);
    }
    for (int k = 0; k < a.numNonzeros(); ++k) {
        EXPECT_EQ(a.values()[k], b.values()[k]);
        EXPECT_EQ(a.rowIndices()[k], b.rowIndices()[k]);
    }
    for (int j = 0; j <= a.numColumns(); ++j) EXPECT_EQ(a.columnStarts()[j], b.columnStarts()[j]);
    EXPECT_EQ(a.objectiveConstant, b.objectiveConstant);
    EXPECT_EQ(a.maximise, b.maximise);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.columnNames, b.columnNames);
    EXPECT_EQ(a.rowNames, b.rowNames);
    if (auto* qa = dynamic_cast<const QpProblemData*>(&a)) {
        auto* qb = dynamic_cast<const QpProblemData*>(&b);
        ASSERT_EQ(qa->quadNumNonzeros(), qb->quadNumNonzeros());
        for (int k = 0; k < qa->quadNumNonzeros(); ++k) {
            EXPECT_EQ(qa->quadValues()[k], qb->quadValues()[k]);
            EXPECT_EQ(qa->quadRowIndices()[k], qb->quadRowIndices()[k]);
        }
        EXPECT_EQ(qa->definiteness, qb->definiteness);
    }
    if (auto* ca = dynamic_cast<const ConicProblemData*>(&a)) {
        EXPECT_EQ(ca->columnCones, dynamic_cast<const ConicProblemData&>(b).columnCones);
    }
    if (auto* qa = dynamic_cast<const QcpProblemData*>(&a)) {
        auto& qb = dynamic_cast<const QcpProblemData&>(b);
        ASSERT_EQ(qa->quadConstraints.size(), qb.quadConstraints.size());
        for (size_t k = 0; k < qa->quadConstraints.size(); ++k) {
            const auto &x = qa->quadConstraints[k], &y = qb.quadConstraints[k];
            EXPECT_EQ(x.row, y.row);
            EXPECT_EQ(x.reserved, y.reserved);
            EXPECT_EQ(x.count, y.count);
            EXPECT_EQ(x.values, y.values);
            EXPECT_EQ(x.rowIndices, y.rowIndices);
            EXPECT_EQ(x.columnStarts, y.columnStarts);
        }
    }
    if (auto* ma = dynamic_cast<const MilpProblemData*>(&a)) {
        auto& mb = dynamic_cast<const MilpProblemData&>(b);
        EXPECT_EQ(ma->integrality, mb.integrality);
        ASSERT_EQ(ma->numIndicators(), mb.numIndicators());
        for (int k = 0; k < ma->numIndicators(); ++k) {
            EXPECT_EQ(ma->indicators[size_t(k)].row, mb.indicators[size_t(k)].row);
            EXPECT_EQ(ma->indicators[size_t(k)].column, mb.indicators[size_t(k)].column);
            EXPECT_EQ(ma->indicators[size_t(k)].value, mb.indicators[size_t(k)].value);
        }
        ASSERT_EQ(ma->numSos(), mb.numSos());
        for (int k = 0; k < ma->numSos(); ++k) {
            EXPECT_EQ(ma->sosSets[size_t(k)]->type, mb.sosSets[size_t(k)]->type);
            EXPECT_EQ(ma->sosSets[size_t(k)]->members, mb.sosSets[size_t(k)]->members);
            EXPECT_EQ(ma->sosSets[size_t(k)]->weights, mb.sosSets[size_t(k)]->weights);
        }
    }
}

class TaskFileTest : public apitest::ApiTest {
protected:
    // Installs problem data as the readers do and a finished result for it.
    void installProblem(std::unique_ptr<ProblemData> data, bool withResult = true) {
        Model& m = object();
        const int n = data->numColumns(), rows = data->numRows();
        m.problem = std::move(data);
        m.storeIsStale = true;
        m.result.reset();
        if (!withResult) return;
        m.result = std::make_unique<ModelResult>(rows, n);
        ModelResult& r = *m.result;
        r.status = ModelStatus::Optimal;
        for (int i = 0; i < n + rows; ++i) {
            r.primal[size_t(i)] = 0.5 + i;
            r.dual[size_t(i)] = -0.25 * i;
            r.basis[size_t(i)] = uint8_t(i % 6);
        }
        r.basisHeader = {3, 4, -1};
        r.primalResidual = 1e-9;
        r.numDualInfeasibilities = 2;
        r.auxCode = -20000;
        r.simplexIterations = 17;
        r.solutionTime = 1.25;
        r.optimizerName = "Dual simplex";
        r.sense = -1.0;
        r.quality.maxRowResidual = 3e-7;
        r.quality.countBetweenBounds = 1;
        r.primalObjective = -12.5;
        r.dualObjective = -12.75;
        r.numMarks = 2;
    }

    std::string writeToBytes(int withModel, int withParams, int withSoln) {
        const std::string path = dir.file("task.tvx");
        EXPECT_EQ(Tvx_writeTask(model, path.c_str(), withModel, withParams, withSoln), 0);
        return readText(path);
    }

    TvxResult parse(Tvx_Mdl* target, const std::string& bytes, int withModel, int withParams, int withSoln) {
        std::istringstream in(bytes);
        return __Tvx_parseTask(target, &in, withModel, withParams, withSoln);
    }

    // A second model to read into.
    struct Other {
        Other() {
            Tvx_createMdl(&handle);
            Tvx_setLogToConsole(handle, 0);
        }
        ~Other() { Tvx_freeMdl(&handle); }
        Model& object() { return *toModel(handle); }
        Tvx_Mdl* handle = nullptr;
    };

    TempDir dir;
};

}  // namespace

TEST_F(TaskFileTest, EmptyModelWritesHeaderAndParametersOnly) {
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/Token", "S3cretT0ken"), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
    const std::string bytes = writeToBytes(1, 1, 1);
    ASSERT_GE(bytes.size(), kHeader);
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(at<int32_t>(bytes, 4 * k), 0);
    EXPECT_EQ(bytes[32], 1);  // parameters
    EXPECT_EQ(bytes[33], 0);  // model
    EXPECT_EQ(bytes[34], 0);  // solution
    EXPECT_EQ(at<int32_t>(bytes, 35), 2501);
    EXPECT_EQ(at<int32_t>(bytes, 39), 0);
    EXPECT_EQ(bytes.find("Remote/Token"), std::string::npos);
    EXPECT_EQ(bytes.find("S3cretT0ken"), std::string::npos);

    // The parameter section is the rest of the file: 21 integers, 12 reals, 6 strings.
    size_t pos = kHeader;
    auto skipStrings = [&](uint64_t expected) {
        const uint64_t count = at<uint64_t>(bytes, pos);
        EXPECT_EQ(count, expected);
        pos += 8;
        std::vector<std::string> names;
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t len = at<uint64_t>(bytes, pos);
            names.push_back(bytes.substr(pos + 8, len));
            pos += 8 + len;
        }
        return names;
    };
    const auto ints = skipStrings(21);
    EXPECT_EQ(ints.front(), "Method");
    EXPECT_EQ(at<uint64_t>(bytes, pos), 21u);
    EXPECT_EQ(at<int32_t>(bytes, pos + 8), 2);
    pos += 8 + 21 * 4;
    EXPECT_EQ(skipStrings(12).front(), "MaxTime");
    pos += 8 + 12 * 8;
    EXPECT_EQ(skipStrings(6).front(), "Remote/Desc");
    skipStrings(6);
    EXPECT_EQ(pos, bytes.size());
}

TEST_F(TaskFileTest, EveryModelKindRoundTripsWithParametersAndSolution) {
    for (int32_t type : {ModelType::Linear, ModelType::Quadratic, ModelType::Conic, ModelType::Semidefinite,
                         ModelType::QuadraticallyConstrained, ModelType::MixedInteger}) {
        SCOPED_TRACE(type);
        installProblem(makeProblem(type));
        ASSERT_EQ(Tvx_setRealParam(model, "MaxTime", 42.5), 0);
        ASSERT_EQ(Tvx_setStrParam(model, "Remote/Desc", "night run"), 0);
        const std::string bytes = writeToBytes(1, 1, 1);
        EXPECT_EQ(at<int32_t>(bytes, 39), type);

        Other other;
        ASSERT_EQ(parse(other.handle, bytes, 1, 1, 1), 0);
        Model& read = other.object();
        ASSERT_TRUE(read.problem);
        EXPECT_FALSE(read.storeIsStale);
        expectSameProblem(*object().problem, *read.problem);
        EXPECT_EQ(Tvx_getNumCols(other.handle), 3);

        double maxTime = 0;
        char desc[64];
        Tvx_getRealParam(other.handle, "MaxTime", &maxTime);
        Tvx_getStrParam(other.handle, "Remote/Desc", sizeof desc, desc);
        EXPECT_EQ(maxTime, 42.5);
        EXPECT_STREQ(desc, "night run");

        ASSERT_TRUE(read.result);
        const ModelResult &a = *object().result, &b = *read.result;
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.primal, a.primal);
        EXPECT_EQ(b.dual, a.dual);
        EXPECT_EQ(b.basis, a.basis);
        EXPECT_EQ(b.basisHeader, a.basisHeader);
        EXPECT_EQ(b.primalResidual, a.primalResidual);
        EXPECT_EQ(b.numDualInfeasibilities, a.numDualInfeasibilities);
        EXPECT_EQ(b.auxCode, a.auxCode);
        EXPECT_EQ(b.simplexIterations, a.simplexIterations);
        EXPECT_EQ(b.solutionTime, a.solutionTime);
        EXPECT_EQ(b.optimizerName, a.optimizerName);
        EXPECT_EQ(b.sense, a.sense);
        EXPECT_EQ(b.quality.maxRowResidual, a.quality.maxRowResidual);
        EXPECT_EQ(b.quality.countBetweenBounds, a.quality.countBetweenBounds);
        EXPECT_EQ(b.primalObjective, a.primalObjective);
        EXPECT_EQ(b.dualObjective, a.dualObjective);
        EXPECT_EQ(b.numMarks, a.numMarks);
    }
}

TEST_F(TaskFileTest, ModelBuiltThroughTheInterfaceRoundTrips) {
    addColumns(2);
    ASSERT_EQ(Tvx_addRow(model, 1, 5, 2, std::vector<int>{0, 1}.data(), std::vector<double>{1, 1}.data(), "sum"), 0);
    Tvx_setMaxObjSense(model);
    Tvx_setObjOffset(model, 3.5);
    const std::string bytes = writeToBytes(1, 0, 0);
    EXPECT_EQ(bytes[32], 0);

    Other other;
    ASSERT_EQ(parse(other.handle, bytes, 1, 1, 1), 0);
    EXPECT_EQ(Tvx_getNumCols(other.handle), 2);
    EXPECT_EQ(Tvx_getNumRows(other.handle), 1);
    EXPECT_TRUE(Tvx_isMaxObjSense(other.handle));
    EXPECT_EQ(Tvx_getObjOffset(other.handle), 3.5);
    char name[32];
    ASSERT_EQ(Tvx_getColName(other.handle, 1, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "c1");
    ASSERT_EQ(Tvx_getRowName(other.handle, 0, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "sum");
    double obj[2], rhs = 0;
    const int cols[] = {0, 1}, row0[] = {0};
    Tvx_getObjs(other.handle, 2, cols, obj);
    Tvx_getRhss(other.handle, 1, row0, &rhs);
    EXPECT_EQ(obj[0], 1.0);
    EXPECT_EQ(obj[1], 2.0);
    EXPECT_EQ(rhs, 5.0);
}

// A name ending in ".gz" or ".bz2" gives a compressed file, which reads back as the plain one
// does (a file is read by its content, whatever its name).
TEST_F(TaskFileTest, CompressedNamesAreWrittenCompressedAndReadBack) {
    addColumns(2);
    ASSERT_EQ(Tvx_addRow(model, 1, 5, 2, std::vector<int>{0, 1}.data(), std::vector<double>{1, 1}.data(), "sum"), 0);
    const std::string plain = writeToBytes(1, 1, 0);
    for (const auto& [name, head] : {std::pair<const char*, const char*>{"t.tvx.gz", "\x1f\x8b"}, {"t.tvx.bz2", "BZh"}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_EQ(Tvx_writeTask(model, path.c_str(), 1, 1, 0), 0);
        EXPECT_EQ(readText(path).substr(0, std::strlen(head)), head);
        Other other;
        ASSERT_EQ(Tvx_readTask(other.handle, path.c_str(), 1, 1, 1), 0);
        EXPECT_EQ(Tvx_getNumCols(other.handle), 2);
        EXPECT_EQ(Tvx_getNumRows(other.handle), 1);
        // Written again plain, it is the plain file byte for byte.
        ASSERT_EQ(Tvx_writeTask(other.handle, dir.file("again.tvx").c_str(), 1, 1, 0), 0);
        EXPECT_EQ(readText(dir.file("again.tvx")), plain);
    }
}

TEST_F(TaskFileTest, WritingKeepsTheMatrixVariablesOfTheModel) {
    addColumns(2);
    ASSERT_EQ(Tvx_addSymMat(model, 2, "X"), 0);
    writeToBytes(1, 0, 0);
    EXPECT_EQ(Tvx_getNumCols(model), 2);
    int vars = 0;
    ASSERT_EQ(Tvx_getIntAttr(model, "NumVars", &vars), 0);
    EXPECT_EQ(vars, 2);
    // The variable is still there to be addressed.
    const int rows[] = {0}, cols[] = {0};
    const double values[] = {1};
    EXPECT_EQ(Tvx_replaceSymMatObjs(model, 0, 1, rows, cols, values), 0);
}

// The interface refuses an activating value other than 0 or 1; a store that holds one all the
// same is written with 1.
TEST_F(TaskFileTest, IndicatorValuesAboveOneAreWrittenAsOne) {
    addColumns(2);
    const int indCols[] = {0};
    const char indVals[] = {2};
    const int starts[] = {0, 1};
    const int cols[] = {1};
    const double values[] = {1};
    EXPECT_EQ(Tvx_addIndicators(model, 1, indCols, indVals, nullptr, nullptr, starts, cols, values, nullptr), -2000);
    ASSERT_EQ(Tvx_addRow(model, 0, 1e20, 1, cols, values, nullptr), 0);
    object().store->addIndicator(IndicatorRecord{0, 0, 2});
    ASSERT_EQ(Tvx_getNumIndicators(model), 1);
    const std::string bytes = writeToBytes(1, 0, 0);
    Other other;
    ASSERT_EQ(parse(other.handle, bytes, 1, 1, 1), 0);
    EXPECT_EQ(Tvx_getNumIndicators(other.handle), 1);
}

TEST_F(TaskFileTest, SosStartsAreRunningSumsAndSetsReadBack) {
    installProblem(makeProblem(ModelType::MixedInteger), false);
    const std::string bytes = writeToBytes(1, 0, 0);
    EXPECT_EQ(at<int32_t>(bytes, 24), 3);  // nsos
    EXPECT_EQ(at<int32_t>(bytes, 28), 5);  // nsosmem
    // The file ends with types[3], starts[3], members[5] and weights[5].
    const size_t startsAt = bytes.size() - 5 * 8 - 5 * 4 - 3 * 4;
    EXPECT_EQ(at<int32_t>(bytes, startsAt), 0);
    EXPECT_EQ(at<int32_t>(bytes, startsAt + 4), 2);
    EXPECT_EQ(at<int32_t>(bytes, startsAt + 8), 2);
    EXPECT_EQ(at<int32_t>(bytes, startsAt - 12), 1);  // types
    EXPECT_EQ(at<int32_t>(bytes, startsAt - 4), 2);

    Other other;
    ASSERT_EQ(parse(other.handle, bytes, 1, 0, 0), 0);
    EXPECT_EQ(Tvx_getNumSOSs(other.handle), 3);
    int total = 0, types[3], setStarts[3], members[5];
    double weights[5];
    ASSERT_EQ(Tvx_getSOSs(other.handle, 0, 3, &total, types, setStarts, members, weights), 0);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(std::vector<int>(setStarts, setStarts + 3), (std::vector<int>{0, 2, 2}));
    EXPECT_EQ(std::vector<int>(members, members + 5), (std::vector<int>{0, 1, 0, 1, 2}));
    EXPECT_EQ(Tvx_getNumIndicators(other.handle), 1);
}

TEST_F(TaskFileTest, MixedIntegerWithoutIntegralityWritesZeroBytes) {
    auto data = makeProblem(ModelType::MixedInteger);
    static_cast<MilpProblemData&>(*data).integrality.clear();
    installProblem(std::move(data), false);
    const std::string bytes = writeToBytes(1, 0, 0);
    // Integrality follows the three column names of the linear block.
    const size_t at = bytes.find(std::string("\x01\0\0\0\0\0\0\0z", 9));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.substr(at + 9, 3), std::string(3, '\0'));
}

TEST_F(TaskFileTest, SolutionIsLeftOutUnlessThereIsOne) {
    installProblem(makeProblem(ModelType::Linear), false);
    EXPECT_EQ(writeToBytes(1, 1, 1)[34], 0);
    installProblem(makeProblem(ModelType::Linear));
    object().result->status = ModelStatus::Unknown;
    EXPECT_EQ(writeToBytes(1, 1, 1)[34], 0);
    object().result->status = ModelStatus::Infeasible;
    EXPECT_EQ(writeToBytes(0, 0, 1)[34], 1);
}

TEST_F(TaskFileTest, ReadingNothingTouchesNothing) {
    installProblem(makeProblem(ModelType::Linear));
    EXPECT_EQ(parse(model, "not a task file", 0, 0, 0), 0);
    ASSERT_TRUE(object().result);
    EXPECT_EQ(object().result->status, ModelStatus::Optimal);
}

TEST_F(TaskFileTest, SolutionOnlyReadFindsTheSolutionBehindTheOtherSections) {
    installProblem(makeProblem(ModelType::MixedInteger));
    const std::string bytes = writeToBytes(1, 1, 1);

    Other other;
    Model& target = other.object();
    target.problem = makeProblem(ModelType::Linear);
    target.problem->name = "kept";
    target.storeIsStale = true;
    ASSERT_EQ(Tvx_setRealParam(other.handle, "MaxTime", 7.0), 0);
    ASSERT_EQ(parse(other.handle, bytes, 0, 0, 1), 0);
    ASSERT_TRUE(target.result);
    EXPECT_EQ(target.result->primal, object().result->primal);
    EXPECT_EQ(target.problem->name, "kept");
    EXPECT_EQ(target.problem->modelType(), ModelType::Linear);
    double maxTime = 0;
    Tvx_getRealParam(other.handle, "MaxTime", &maxTime);
    EXPECT_EQ(maxTime, 7.0);

    // A solution of other dimensions does not belong to this model.
    Other small;
    small.object().problem = std::make_unique<ProblemData>(2, 2, 0, 0.0);
    small.object().storeIsStale = true;
    EXPECT_EQ(parse(small.handle, bytes, 0, 0, 1), -1001);
    EXPECT_FALSE(small.object().result);
}

TEST_F(TaskFileTest, ForeignVersionIsRefusedWithTheModelUntouched) {
    installProblem(makeProblem(ModelType::Linear));
    std::string bytes = writeToBytes(1, 1, 1);
    Other other;
    ASSERT_EQ(Tvx_setIntParam(other.handle, "Method", 1), 0);
    for (int32_t version : {2500, 2502}) {
        patch(bytes, 35, version);
        EXPECT_EQ(parse(other.handle, bytes, 1, 1, 1), -1101);
        EXPECT_FALSE(other.object().problem);
        int method = 0;
        Tvx_getIntParam(other.handle, "Method", &method);
        EXPECT_EQ(method, 1);
    }
}

TEST_F(TaskFileTest, TruncatedFilesLeaveTheModelUnchanged) {
    installProblem(makeProblem(ModelType::MixedInteger));
    const std::string bytes = writeToBytes(1, 1, 1);

    Other other;
    ASSERT_EQ(Tvx_addCol(other.handle, 0, 1, 1, 0, nullptr, nullptr, "keep", 0), 0);
    ASSERT_EQ(Tvx_setIntParam(other.handle, "Method", 1), 0);
    Model& target = other.object();
    target.result = std::make_unique<ModelResult>(0, 1);
    target.result->status = ModelStatus::Optimal;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        ASSERT_EQ(parse(other.handle, bytes.substr(0, cut), 1, 1, 1), -1001) << cut;
        ASSERT_EQ(Tvx_getNumCols(other.handle), 1) << cut;
        int method = 0;
        Tvx_getIntParam(other.handle, "Method", &method);
        ASSERT_EQ(method, 1) << cut;
        ASSERT_TRUE(target.result) << cut;
    }
    char name[16];
    Tvx_getColName(other.handle, 0, name, sizeof name, nullptr);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(parse(other.handle, bytes, 1, 1, 1), 0);
}

TEST_F(TaskFileTest, CorruptedFilesGiveReadErrorsWithoutInstallingAnything) {
    installProblem(makeProblem(ModelType::Linear), false);
    const std::string linear = writeToBytes(1, 0, 0);
    installProblem(makeProblem(ModelType::MixedInteger), false);
    const std::string milp = writeToBytes(1, 0, 0);
    installProblem(makeProblem(ModelType::Conic), false);
    const std::string conic = writeToBytes(1, 0, 0);

    // Offsets in the linear block of a 3 x 2 problem with 4 entries.
    const size_t block = kHeader, nm = 5;
    const size_t nnzAt = block + 8 + 3 * 8 * nm;
    const size_t rowsAt = nnzAt + 4 + 4 * 8;
    const size_t startsAt = rowsAt + 4 * 4;
    const size_t milpTail = milp.size() - 5 * 8 - 5 * 4 - 3 * 4;  // SOS starts
    struct Case {
        const char* what;
        const std::string* base;
        size_t offset;
        int32_t value;
        bool byte = false;
    };
    const Case cases[] = {
        {"huge column count", &linear, 4, INT32_MAX - 2},
        {"negative row count", &linear, 0, -1},
        {"block column count differs", &linear, block, 4},
        {"block entry count differs", &linear, nnzAt, 3},
        {"row index out of range", &linear, rowsAt + 4, 2},
        {"negative row index", &linear, rowsAt, -1},
        {"decreasing column starts", &linear, startsAt + 4, 4},
        {"huge name length", &linear, startsAt + 16 + 9 + 4, 0x40000000},
        {"starts past the entries", &linear, startsAt + 12, 5},
        {"unknown model type", &linear, 39, 5},
        {"model flag not 0 or 1", &linear, 33, 2, true},
        {"cone kind out of range", &conic, conic.size() - 16, 4},
        {"SOS type 3", &milp, milpTail - 12, 3},
        {"SOS starts not from 0", &milp, milpTail, 1},
        {"SOS start past the members", &milp, milpTail + 8, 6},
        {"SOS member out of range", &milp, milpTail + 12, 3},
        {"huge SOS member count", &milp, 28, INT32_MAX},
    };
    Other other;
    for (const Case& c : cases) {
        std::string bytes = *c.base;
        if (c.byte)
            bytes[c.offset] = char(c.value);
        else
            patch(bytes, c.offset, c.value);
        EXPECT_EQ(parse(other.handle, bytes, 1, 1, 1), -1001) << c.what;
        EXPECT_FALSE(other.object().problem) << c.what;
        EXPECT_EQ(Tvx_getNumCols(other.handle), 0) << c.what;
    }
}

// Unknown names, remote locations and values outside their bounds are skipped.
TEST_F(TaskFileTest, ParametersFromAFileSkipUnknownNamesAndRemoteLocations) {
    const std::string bytes = Bytes()
                                  .header(0, 0, 0, 1, 0, 0)
                                  .strs({"Method", "NoSuchInt", "", "NumThreads", "Presolve"})
                                  .put<uint64_t>(5).put<int32_t>(2).put<int32_t>(5).put<int32_t>(6).put<int32_t>(3)
                                  .put<int32_t>(-7)
                                  .strs({"MaxTime"})
                                  .put<uint64_t>(2).put(1.0).put(2.0)  // counts differ: kind skipped
                                  .strs({"Remote/Desc", "Remote/Server", "Remote/File/Path", "Nope"})
                                  .strs({"from file", "https://elsewhere.example", "/tmp/x", "v"})
                                  .text;
    ASSERT_EQ(Tvx_setStrParam(model, "Remote/Server", "https://mine.example"), 0);
    ASSERT_EQ(parse(model, bytes, 0, 1, 0), 0);
    int method = 0, threads = 0;
    double maxTime = 0;
    char text[64];
    Tvx_getIntParam(model, "Method", &method);
    Tvx_getIntParam(model, "NumThreads", &threads);
    Tvx_getRealParam(model, "MaxTime", &maxTime);
    EXPECT_EQ(method, 2);
    EXPECT_EQ(threads, 3);
    int presolve = 0;
    Tvx_getIntParam(model, "Presolve", &presolve);
    EXPECT_EQ(presolve, -1);
    EXPECT_NE(log.find("Parameter [Presolve] takes values in [-1, 2]: -7 refused."), std::string::npos) << log;
    EXPECT_GT(maxTime, 1e300);
    Tvx_getStrParam(model, "Remote/Desc", sizeof text, text);
    EXPECT_STREQ(text, "from file");
    Tvx_getStrParam(model, "Remote/Server", sizeof text, text);
    EXPECT_STREQ(text, "https://mine.example");
    Tvx_getStrParam(model, "Remote/File/Path", sizeof text, text);
    EXPECT_STREQ(text, "");
}

TEST_F(TaskFileTest, FailedWritesKeepTheOldFile) {
    installProblem(makeProblem(ModelType::Linear));
    const std::string path = dir.file("task.tvx");
    const std::string good = writeToBytes(1, 1, 1);

    // A parameter out of its bounds (no setter stores one) is found before the file is touched.
    object().parameters().findInt("Method")->value = 99;
    EXPECT_EQ(Tvx_writeTask(model, path.c_str(), 1, 1, 1), -1002);
    EXPECT_EQ(readText(path), good);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", -1), 0);

    // So is a model that cannot become problem data (a quadratic objective with a
    // quadratic constraint).
    Other qcqp;
    ASSERT_EQ(Tvx_addCol(qcqp.handle, 0, 1, 1, 0, nullptr, nullptr, "x", 0), 0);
    ASSERT_EQ(Tvx_addRow(qcqp.handle, 0, 1, 0, nullptr, nullptr, "q"), 0);
    const int i0[] = {0};
    const double one[] = {1.0};
    ASSERT_EQ(Tvx_setQuadraticElements(qcqp.handle, 1, i0, i0, one), 0);
    ASSERT_EQ(Tvx_setQuadraticConstraintKElements(qcqp.handle, 1, 0, i0, i0, one), 0);
    EXPECT_NE(Tvx_writeTask(qcqp.handle, path.c_str(), 1, 1, 1), 0);
    EXPECT_EQ(readText(path), good);

    EXPECT_EQ(Tvx_writeTask(model, dir.file("missing/task.tvx").c_str(), 1, 1, 1), -1002);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(TaskFileTest, ReaderLogsItsLinesAndChecksItsArguments) {
    installProblem(makeProblem(ModelType::Linear));
    const std::string path = dir.file("task.tvx");
    writeToBytes(1, 1, 1);
    log.clear();
    ASSERT_EQ(Tvx_readTask(model, path.c_str(), 1, 1, 1), 0);
    EXPECT_TRUE(std::regex_search(log, std::regex("^Reader started\\. File        : " + path +
                                                  "\nReader terminated\\. Time     : \\d+\\.\\d{3}s\n$")))
        << log;
    log.clear();
    std::ifstream in(path, std::ios::binary);
    ASSERT_EQ(__Tvx_parseTask(model, &in, 1, 0, 0), 0);
    EXPECT_TRUE(std::regex_match(log, std::regex("Parser started\\.\nParser terminated\\. Time : \\d+\\.\\d{3}s\n")))
        << log;

    EXPECT_EQ(Tvx_readTask(model, dir.file("none.tvx").c_str(), 1, 1, 1), -1001);
    EXPECT_EQ(Tvx_readTask(model, nullptr, 1, 1, 1), -1001);
    EXPECT_EQ(Tvx_readTask(nullptr, path.c_str(), 1, 1, 1), -1001);
    EXPECT_EQ(__Tvx_parseTask(model, nullptr, 1, 1, 1), -1001);
    EXPECT_EQ(Tvx_writeTask(nullptr, path.c_str(), 1, 1, 1), -1002);
    EXPECT_EQ(Tvx_writeTask(model, nullptr, 1, 1, 1), -1002);
}
