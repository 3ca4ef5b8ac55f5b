#pragma once
// A small evaluator of feed-forward networks stored as flatbuffer containers (identifier
// "TFL3"): one subgraph of fully connected, logistic, element-wise multiply and add, and
// softmax operators on float32 tensors. The method selectors run their embedded models
// through it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo {

class NeuralModel {
public:
    // Reads and checks a container; null when the bytes are not a model this evaluator can
    // run (bad container, unknown operator, non-float32 tensor, inconsistent shapes). The
    // model copies what it needs: `data` may go away after the call.
    static std::unique_ptr<NeuralModel> load(const uint8_t* data, size_t size);

    size_t inputSize() const { return inputSize_; }
    size_t outputSize() const { return outputSize_; }

    // One forward pass. False when `count` differs from inputSize() or a value turns
    // non-finite; `output` then holds nothing useful.
    bool run(const float* input, size_t count, std::vector<float>& output) const;

    struct Layer;
    ~NeuralModel();

private:
    NeuralModel() = default;
    std::vector<std::vector<float>> constants_;  // per tensor; empty for computed tensors
    std::vector<size_t> sizes_;                  // element count per tensor
    std::vector<int32_t> lastDims_;              // last dimension per tensor (1 for scalars)
    std::vector<Layer> layers_;
    int32_t input_ = -1, output_ = -1;
    size_t inputSize_ = 0, outputSize_ = 0;
};

// The class of three outputs: 0 when o0 is at least both others, else 2 when o2 is at
// least both others, else 1 (o1 strictly largest). Ties go to 0 first, then to 2.
int classifyThreeOutputs(float o0, float o1, float o2);

}  // namespace Tarvo
