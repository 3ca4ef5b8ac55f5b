// Reading a flatbuffer network container and running it on float32 values.
#include "solver/NeuralModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "NeuralModel_generated.h"

namespace Tarvo {

namespace {

namespace nf = NeuralFlat;

// Operator codes of the container's built-in operator list.
enum BuiltinCode : int32_t { kAdd = 0, kFullyConnected = 9, kLogistic = 14, kMul = 18, kSoftmax = 25 };

// Far above the selectors' networks; bounds what a hostile container can make us allocate
// beyond its own size.
constexpr int64_t kMaxTensorElements = int64_t(1) << 24;

bool applyActivation(nf::ActivationFunctionType kind, std::vector<float>& values) {
    switch (kind) {
    case nf::ActivationFunctionType_NONE: return true;
    case nf::ActivationFunctionType_RELU:
        for (float& v : values) v = std::max(v, 0.0f);
        return true;
    case nf::ActivationFunctionType_RELU_N1_TO_1:
        for (float& v : values) v = std::min(std::max(v, -1.0f), 1.0f);
        return true;
    case nf::ActivationFunctionType_RELU6:
        for (float& v : values) v = std::min(std::max(v, 0.0f), 6.0f);
        return true;
    case nf::ActivationFunctionType_TANH:
        for (float& v : values) v = std::tanh(v);
        return true;
    default: return false;
    }
}

}  // namespace

struct NeuralModel::Layer {
    int32_t code = 0;
    int32_t a = -1, b = -1, bias = -1;  // operand tensors (b: weights or second operand)
    int32_t out = -1;
    nf::ActivationFunctionType activation = nf::ActivationFunctionType_NONE;
    float beta = 1.0f;
};

NeuralModel::~NeuralModel() = default;

int classifyThreeOutputs(float o0, float o1, float o2) {
    if (o0 >= o1 && o0 >= o2) return 0;
    if (o2 >= o0 && o2 >= o1) return 2;
    return 1;
}

std::unique_ptr<NeuralModel> NeuralModel::load(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) return nullptr;
    flatbuffers::Verifier verifier(data, size);
    if (!nf::VerifyModelBuffer(verifier)) return nullptr;
    const nf::Model* model = nf::GetModel(data);
    if (!model->subgraphs() || model->subgraphs()->size() < 1) return nullptr;
    const nf::SubGraph* graph = model->subgraphs()->Get(0);
    const auto* tensors = graph->tensors();
    if (!tensors || !graph->inputs() || !graph->outputs() || graph->inputs()->size() < 1 ||
        graph->outputs()->size() < 1)
        return nullptr;
    const auto* buffers = model->buffers();
    const int32_t numTensors = int32_t(tensors->size());

    std::unique_ptr<NeuralModel> net(new NeuralModel());
    net->constants_.resize(size_t(numTensors));
    net->sizes_.resize(size_t(numTensors));
    net->lastDims_.resize(size_t(numTensors));
    std::vector<char> defined(size_t(numTensors), 0);
    for (int32_t t = 0; t < numTensors; ++t) {
        const nf::Tensor* tensor = tensors->Get(flatbuffers::uoffset_t(t));
        if (tensor->type() != nf::TensorType_FLOAT32) continue;  // refused only if used
        int64_t elements = 1;
        int32_t last = 1;
        if (tensor->shape())
            for (const int32_t d : *tensor->shape()) {
                if (d < 1 || elements * d > kMaxTensorElements) return nullptr;
                elements *= d;
                last = d;
            }
        net->sizes_[size_t(t)] = size_t(elements);
        net->lastDims_[size_t(t)] = last;
        if (buffers && tensor->buffer() < buffers->size()) {
            const auto* bytes = buffers->Get(tensor->buffer())->data();
            if (bytes && bytes->size() > 0) {
                if (bytes->size() != size_t(elements) * sizeof(float)) return nullptr;
                std::vector<float>& values = net->constants_[size_t(t)];
                values.resize(size_t(elements));
                std::memcpy(values.data(), bytes->data(), bytes->size());
                defined[size_t(t)] = 1;
            }
        }
    }
    const auto usable = [&](int32_t t) {
        return t >= 0 && t < numTensors &&
               tensors->Get(flatbuffers::uoffset_t(t))->type() == nf::TensorType_FLOAT32;
    };
    net->input_ = graph->inputs()->Get(0);
    net->output_ = graph->outputs()->Get(0);
    if (!usable(net->input_) || !usable(net->output_) || defined[size_t(net->input_)]) return nullptr;
    defined[size_t(net->input_)] = 1;
    net->inputSize_ = net->sizes_[size_t(net->input_)];
    net->outputSize_ = net->sizes_[size_t(net->output_)];

    const auto* codes = model->operator_codes();
    if (graph->operators())
        for (const nf::Operator* op : *graph->operators()) {
            if (!codes || op->opcode_index() >= codes->size() || !op->inputs() || !op->outputs() ||
                op->outputs()->size() != 1)
                return nullptr;
            const nf::OperatorCode* code = codes->Get(op->opcode_index());
            if (code->custom_code()) return nullptr;
            Layer layer;
            layer.code = std::max(int32_t(code->deprecated_builtin_code()), code->builtin_code());
            const auto in = [&](flatbuffers::uoffset_t k) {
                return k < op->inputs()->size() ? op->inputs()->Get(k) : -1;
            };
            layer.a = in(0);
            layer.out = op->outputs()->Get(0);
            if (!usable(layer.a) || !defined[size_t(layer.a)] || !usable(layer.out) || defined[size_t(layer.out)])
                return nullptr;
            const size_t na = net->sizes_[size_t(layer.a)];
            size_t produced = na;
            switch (layer.code) {
            case kFullyConnected: {
                layer.b = in(1);
                layer.bias = in(2);
                if (!usable(layer.b) || net->constants_[size_t(layer.b)].empty()) return nullptr;
                const auto* shape = tensors->Get(flatbuffers::uoffset_t(layer.b))->shape();
                if (!shape || shape->size() != 2) return nullptr;
                const size_t units = size_t(shape->Get(0)), width = size_t(shape->Get(1));
                if (na % width != 0) return nullptr;
                if (layer.bias != -1 && (!usable(layer.bias) || net->constants_[size_t(layer.bias)].size() != units))
                    return nullptr;
                produced = na / width * units;
                if (const auto* o = op->builtin_options_as_FullyConnectedOptions())
                    layer.activation = o->fused_activation_function();
                break;
            }
            case kAdd:
            case kMul: {
                layer.b = in(1);
                if (!usable(layer.b) || !defined[size_t(layer.b)]) return nullptr;
                const size_t nb = net->sizes_[size_t(layer.b)];
                const bool fits = na == nb || na == 1 || nb == 1 ||
                                  (nb == size_t(net->lastDims_[size_t(layer.a)]) && na % nb == 0) ||
                                  (na == size_t(net->lastDims_[size_t(layer.b)]) && nb % na == 0);
                if (!fits) return nullptr;
                produced = std::max(na, nb);
                if (const auto* o = op->builtin_options_as_AddOptions()) layer.activation = o->fused_activation_function();
                if (const auto* o = op->builtin_options_as_MulOptions()) layer.activation = o->fused_activation_function();
                break;
            }
            case kLogistic: break;
            case kSoftmax:
                if (const auto* o = op->builtin_options_as_SoftmaxOptions()) layer.beta = o->beta();
                break;
            default: return nullptr;
            }
            if (layer.activation == nf::ActivationFunctionType_SIGN_BIT || layer.activation > nf::ActivationFunctionType_TANH)
                return nullptr;
            if (produced != net->sizes_[size_t(layer.out)]) return nullptr;
            defined[size_t(layer.out)] = 1;
            net->layers_.push_back(layer);
        }
    if (!defined[size_t(net->output_)]) return nullptr;
    return net;
}

bool NeuralModel::run(const float* input, size_t count, std::vector<float>& output) const {
    if (input == nullptr || count != inputSize_) return false;
    std::vector<std::vector<float>> values(constants_.size());
    const auto operand = [&](int32_t t) -> const std::vector<float>& {
        return constants_[size_t(t)].empty() ? values[size_t(t)] : constants_[size_t(t)];
    };
    values[size_t(input_)].assign(input, input + count);
    for (const Layer& layer : layers_) {
        const std::vector<float>& a = operand(layer.a);
        std::vector<float>& out = values[size_t(layer.out)];
        out.assign(sizes_[size_t(layer.out)], 0.0f);
        switch (layer.code) {
        case kFullyConnected: {
            const std::vector<float>& w = constants_[size_t(layer.b)];
            const size_t width = size_t(lastDims_[size_t(layer.b)]);
            const size_t rows = w.size() / width;
            const size_t batch = a.size() / width;
            for (size_t s = 0; s < batch; ++s)
                for (size_t u = 0; u < rows; ++u) {
                    double sum = layer.bias >= 0 ? constants_[size_t(layer.bias)][u] : 0.0;
                    for (size_t k = 0; k < width; ++k) sum += double(w[u * width + k]) * double(a[s * width + k]);
                    out[s * rows + u] = float(sum);
                }
            break;
        }
        case kAdd:
        case kMul: {
            const std::vector<float>& b = operand(layer.b);
            for (size_t i = 0; i < out.size(); ++i) {
                const float x = a[a.size() == out.size() ? i : i % a.size()];
                const float y = b[b.size() == out.size() ? i : i % b.size()];
                out[i] = layer.code == kAdd ? x + y : x * y;
            }
            break;
        }
        case kLogistic:
            for (size_t i = 0; i < out.size(); ++i) out[i] = 1.0f / (1.0f + std::exp(-a[i]));
            break;
        case kSoftmax: {
            const size_t width = size_t(lastDims_[size_t(layer.a)]);
            for (size_t s = 0; s + width <= a.size(); s += width) {
                float top = a[s];
                for (size_t k = 1; k < width; ++k) top = std::max(top, a[s + k]);
                double total = 0.0;
                for (size_t k = 0; k < width; ++k) total += out[s + k] = std::exp(layer.beta * (a[s + k] - top));
                for (size_t k = 0; k < width; ++k) out[s + k] = float(out[s + k] / total);
            }
            break;
        }
        }
        applyActivation(layer.activation, out);
    }
    output = operand(output_);
    for (const float v : output)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace Tarvo
