// The learned selectors: the network evaluator on hand-built containers, the embedded
// networks, the fallbacks to the rules and the rules' choices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "NeuralModel_generated.h"
#include "core/Base64.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ProblemFixtures.h"
#include "solver/LearnedSelectors.h"
#include "solver/NeuralModel.h"

using namespace Tarvo;
namespace nf = Tarvo::NeuralFlat;

namespace {

// Writes containers of small networks operator by operator.
class NetworkWriter {
public:
    explicit NetworkWriter(int inputs) { input_ = tensor({1, inputs}); }
    int input() const { return input_; }

    // A tensor; constant when `values` is given.
    int tensor(std::vector<int32_t> shape, const std::vector<float>& values = {}, nf::TensorType type = nf::TensorType_FLOAT32) {
        uint32_t buffer = 0;
        if (!values.empty()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
            buffers_.push_back(nf::CreateBuffer(fb_, fb_.CreateVector(bytes, values.size() * sizeof(float))));
            buffer = uint32_t(buffers_.size() - 1);
        }
        tensors_.push_back(nf::CreateTensor(fb_, fb_.CreateVector(shape), type, buffer));
        return int(tensors_.size() - 1);
    }
    void op(int32_t code, std::vector<int32_t> inputs, int output,
            nf::BuiltinOptions kind = nf::BuiltinOptions_NONE, flatbuffers::Offset<void> options = 0) {
        int index = -1;
        for (size_t k = 0; k < codes_.size(); ++k)
            if (codes_[k] == code) index = int(k);
        if (index < 0) {
            codes_.push_back(code);
            index = int(codes_.size() - 1);
        }
        operators_.push_back(nf::CreateOperator(fb_, uint32_t(index), fb_.CreateVector(inputs),
                                                fb_.CreateVector(std::vector<int32_t>{output}), kind, options));
    }
    int dense(int from, int units, int width, const std::vector<float>& weights, const std::vector<float>& bias,
              nf::ActivationFunctionType activation = nf::ActivationFunctionType_NONE) {
        const int w = tensor({units, width}, weights), b = tensor({units}, bias), out = tensor({1, units});
        op(9, {from, w, b}, out, nf::BuiltinOptions_FullyConnectedOptions,
           nf::CreateFullyConnectedOptions(fb_, activation).Union());
        return out;
    }
    flatbuffers::FlatBufferBuilder& builder() { return fb_; }

    // The container with `output` as the network's output, as base64 text.
    std::string finish(int output) {
        std::vector<flatbuffers::Offset<nf::OperatorCode>> codes;
        for (int32_t c : codes_) codes.push_back(nf::CreateOperatorCode(fb_, int8_t(c), 0, 1, c));
        const auto graph = nf::CreateSubGraph(fb_, fb_.CreateVector(tensors_), fb_.CreateVector(std::vector<int32_t>{input_}),
                                              fb_.CreateVector(std::vector<int32_t>{output}), fb_.CreateVector(operators_));
        const auto model = nf::CreateModel(fb_, 3, fb_.CreateVector(codes), fb_.CreateVector(std::vector{graph}), 0,
                                           fb_.CreateVector(buffers_));
        nf::FinishModelBuffer(fb_, model);
        return base64Encode(fb_.GetBufferPointer(), fb_.GetSize());
    }

private:
    flatbuffers::FlatBufferBuilder fb_;
    std::vector<flatbuffers::Offset<nf::Tensor>> tensors_;
    std::vector<flatbuffers::Offset<nf::Buffer>> buffers_{nf::CreateBuffer(fb_)};
    std::vector<flatbuffers::Offset<nf::Operator>> operators_;
    std::vector<int32_t> codes_;
    int input_ = -1;
};

// A network whose outputs are the given constants whatever the input.
std::string constantOutputs(int inputs, std::vector<float> outputs) {
    NetworkWriter w(inputs);
    return w.finish(w.dense(w.input(), 3, inputs, std::vector<float>(size_t(3 * inputs), 0.0f), outputs));
}

std::unique_ptr<NeuralModel> loadText(const std::string& text) {
    const std::vector<uint8_t> bytes = base64Decode(text.data(), text.size());
    return NeuralModel::load(bytes.data(), bytes.size());
}

// m rows and n columns; column j has one entry in row j % m. The first `free` columns are
// free, the first `equalities` rows equalities; the rest are x >= 0 and rows <= 1.
std::unique_ptr<ProblemData> shaped(int32_t m, int32_t n, int32_t free, int32_t equalities) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    for (int32_t j = 0; j < n; ++j) {
        p.objective.push_back(1.0 + j % 3);
        p.columnLower.push_back(j < free ? -1e200 : 0.0);
        p.columnUpper.push_back(1e200);
        p.values.push_back(1.0);
        p.rows.push_back(j % m);
        p.starts.push_back(j + 1);
    }
    for (int32_t i = 0; i < m; ++i) {
        p.rowLower.push_back(i < equalities ? 1.0 : -1e200);
        p.rowUpper.push_back(1.0);
    }
    return p.linear();
}

}  // namespace

TEST(NeuralModel, ClassesFollowTheLargestOutputWithTiesToPrimalThenDual) {
    ParameterTable params;
    const std::vector<double> features(16, 0.5);
    struct Case {
        std::vector<float> outputs;
        float dualScale;
        int expected;
    } cases[] = {{{0.4f, 0.2f, 0.4f}, 1.0f, 0},
                 {{0.2f, 0.4f, 0.4f}, 1.0f, 2},
                 {{0.3f, 0.5f, 0.2f}, 1.0f, 1},
                 {{0.5f, 0.1f, 0.4f}, 1.0f, 0},
                 {{0.5f, 0.1f, 0.4f}, 100.0f, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(runSelectorModel(constantOutputs(16, c.outputs), features, params, c.dualScale), c.expected)
            << c.outputs[0] << " " << c.outputs[1] << " " << c.outputs[2];
    // The strategy answer: class 2 dualizes, 0 keeps, 1 leaves it open.
    EXPECT_EQ(predictStrategyWith(constantOutputs(13, {0.2f, 0.4f, 0.4f}), std::vector<double>(13, 1.0), params), 1);
    EXPECT_EQ(predictStrategyWith(constantOutputs(13, {0.4f, 0.2f, 0.4f}), std::vector<double>(13, 1.0), params), 0);
    EXPECT_EQ(predictStrategyWith(constantOutputs(13, {0.3f, 0.5f, 0.2f}), std::vector<double>(13, 1.0), params), -1);
}

TEST(NeuralModel, EveryOperatorComputesWhatItShould) {
    // x (2) -> dense 3 with relu -> logistic -> * scale -> + shift -> dense 2 -> softmax (beta 2).
    NetworkWriter w(2);
    const std::vector<float> w1 = {1, 2, -1, 0.5f, 0, -3}, b1 = {0.5f, 0, -1};
    const int h = w.dense(w.input(), 3, 2, w1, b1, nf::ActivationFunctionType_RELU);
    const int s = w.tensor({1, 3});
    w.op(14, {h}, s);
    const int scale = w.tensor({3}, {2, 3, 4}), m = w.tensor({1, 3});
    w.op(18, {s, scale}, m, nf::BuiltinOptions_MulOptions, nf::CreateMulOptions(w.builder()).Union());
    const int shift = w.tensor({3}, {-1, 0, 1}), a = w.tensor({1, 3});
    w.op(0, {m, shift}, a, nf::BuiltinOptions_AddOptions, nf::CreateAddOptions(w.builder()).Union());
    const std::vector<float> w2 = {1, -1, 0.5f, 0, 2, 1}, b2 = {0.1f, -0.2f};
    const int logits = w.dense(a, 2, 3, w2, b2);
    const int out = w.tensor({1, 2});
    w.op(25, {logits}, out, nf::BuiltinOptions_SoftmaxOptions, nf::CreateSoftmaxOptions(w.builder(), 2.0f).Union());
    const std::unique_ptr<NeuralModel> model = loadText(w.finish(out));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->inputSize(), 2u);

    const float x[2] = {0.7f, -0.4f};
    double hidden[3];
    const double scales[3] = {2, 3, 4}, shifts[3] = {-1, 0, 1};
    for (int u = 0; u < 3; ++u) {
        const double v = std::max(0.0, double(b1[u]) + double(w1[2 * u]) * x[0] + double(w1[2 * u + 1]) * x[1]);
        hidden[u] = scales[u] / (1.0 + std::exp(-v)) + shifts[u];
    }
    double z[2];
    for (int u = 0; u < 2; ++u) z[u] = b2[u] + w2[3 * u] * hidden[0] + w2[3 * u + 1] * hidden[1] + w2[3 * u + 2] * hidden[2];
    const double p0 = 1.0 / (1.0 + std::exp(2.0 * (z[1] - z[0])));
    std::vector<float> result;
    ASSERT_TRUE(model->run(x, 2, result));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_NEAR(result[0], p0, 1e-6);
    EXPECT_NEAR(result[1], 1.0 - p0, 1e-6);
    EXPECT_FALSE(model->run(x, 1, result));
}

TEST(NeuralModel, ContainersItCannotRunAreRefused) {
    // Truncated, wrong identifier, an unknown operator, a non-float tensor, a weight matrix
    // whose width does not fit the input, an operand computed later.
    const std::string good = constantOutputs(4, {1, 2, 3});
    std::vector<uint8_t> bytes = base64Decode(good.data(), good.size());
    ASSERT_TRUE(NeuralModel::load(bytes.data(), bytes.size()));
    EXPECT_FALSE(NeuralModel::load(bytes.data(), bytes.size() / 2));
    EXPECT_FALSE(NeuralModel::load(nullptr, 0));
    std::vector<uint8_t> renamed = bytes;
    std::memcpy(renamed.data() + 4, "XXXX", 4);
    EXPECT_FALSE(NeuralModel::load(renamed.data(), renamed.size()));

    NetworkWriter unknown(2);
    const int out = unknown.tensor({1, 2});
    unknown.op(19, {unknown.input()}, out);  // not an operator of these networks
    EXPECT_FALSE(loadText(unknown.finish(out)));

    NetworkWriter integral(2);
    const int weights = integral.tensor({3, 2}, std::vector<float>(6, 1.0f), nf::TensorType_INT32);
    const int dense = integral.tensor({1, 3});
    integral.op(9, {integral.input(), weights, -1}, dense);
    EXPECT_FALSE(loadText(integral.finish(dense)));

    NetworkWriter misfit(2);
    EXPECT_FALSE(loadText(misfit.finish(misfit.dense(misfit.input(), 3, 3, std::vector<float>(9, 1.0f), {0, 0, 0}))));

    NetworkWriter order(2);
    const int later = order.tensor({1, 2}), sum = order.tensor({1, 2});
    order.op(0, {order.input(), later}, sum);
    EXPECT_FALSE(loadText(order.finish(sum)));
}

TEST(LearnedSelectors, EmbeddedNetworksRunAndLeaveTheChoiceToTheRules) {
    ParameterTable params;
    for (const std::string* text : {&simplexMethodModelText(), &strategyModelText()}) {
        const std::unique_ptr<NeuralModel> model = loadText(*text);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->outputSize(), 3u);
        std::vector<double> features(model->inputSize());
        for (size_t k = 0; k < features.size(); ++k) features[k] = std::log(1.0 + 37.0 * double(k));
        EXPECT_EQ(runSelectorModel(*text, features, params), 1);
    }
    EXPECT_EQ(loadText(simplexMethodModelText())->inputSize(), 16u);
    EXPECT_EQ(loadText(strategyModelText())->inputSize(), 13u);
}

TEST(LearnedSelectors, NoPredictionWhenSwitchedOffUnreadableOrMisshaped) {
    ParameterTable params;
    struct Recorder : SolverLogger {
        int lines = 0;
        void writeLine(const std::string&) override { ++lines; }
    } logger;
    const std::string dual = constantOutputs(13, {0.1f, 0.1f, 0.8f});
    const std::vector<double> features(13, 1.0);
    EXPECT_EQ(predictStrategyWith(dual, features, params), 1);
    EXPECT_EQ(predictStrategyWith("not a model", features, params), -1);
    EXPECT_EQ(predictStrategyWith(dual, std::vector<double>(16, 1.0), params), -1);
    EXPECT_EQ(predictStrategyWith(constantOutputs(13, {0.1f, 0.1f, NAN}), features, params), -1);
    params.setGeneralInt(GenInt::LearnedSelectors, 0);
    EXPECT_EQ(predictStrategyWith(dual, features, params), -1);
    EXPECT_EQ(predictStrategy(strategyFeatures(*shaped(3, 5, 0, 1), params), params, logger), -1);
    params.setGeneralInt(GenInt::LearnedSelectors, 1);
    EXPECT_EQ(predictStrategy(strategyFeatures(*shaped(3, 5, 0, 1), params), params, logger), -1);
    EXPECT_EQ(logger.lines, 0);
}

TEST(LearnedSelectors, SimplexMethodFromTheNetworkOrTheRules) {
    ParameterTable params;
    // 50 rows, 10000 columns: n >= 9m and m < 100, so the rules pick the dual simplex.
    const std::unique_ptr<ProblemData> wide = shaped(50, 10000, 0, 0);
    // 1000 rows, 2000 columns, 300 free, 20 equalities: 10 x 20 < 300 > 250, primal.
    const std::unique_ptr<ProblemData> freeHeavy = shaped(1000, 2000, 300, 20);
    const std::string undecided = constantOutputs(16, {0.2f, 0.6f, 0.2f});
    EXPECT_EQ(chooseSimplexMethod(*wide, params, false, undecided), 1);
    EXPECT_EQ(chooseSimplexMethod(*freeHeavy, params, false, undecided), 0);
    EXPECT_EQ(chooseSimplexMethod(*wide, params, false, simplexMethodModelText()), 1);
    // A decided network overrides the rules; switched off, the rules decide again.
    EXPECT_EQ(chooseSimplexMethod(*wide, params, false, constantOutputs(16, {0.6f, 0.2f, 0.2f})), 0);
    EXPECT_EQ(chooseSimplexMethod(*freeHeavy, params, false, constantOutputs(16, {0.2f, 0.2f, 0.6f})), 1);
    params.setGeneralInt(GenInt::LearnedSelectors, 0);
    EXPECT_EQ(chooseSimplexMethod(*wide, params, false, constantOutputs(16, {0.6f, 0.2f, 0.2f})), 1);

    const std::vector<double> x = simplexMethodFeatures(*freeHeavy, params, true);
    ASSERT_EQ(x.size(), 16u);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[1], std::log(1001.0));
    EXPECT_DOUBLE_EQ(x[5], std::log(301.0));
    EXPECT_DOUBLE_EQ(x[6], std::log(21.0));
    const std::vector<double> s = strategyFeatures(*freeHeavy, params);
    ASSERT_EQ(s.size(), 13u);
    EXPECT_DOUBLE_EQ(s[9], std::log(1.0 + 1e-20));  // largest matrix value 1
}
