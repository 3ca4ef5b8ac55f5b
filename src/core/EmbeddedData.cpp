#include "core/EmbeddedData.h"

namespace Tarvo {
namespace {

// Minimal flatbuffer headers (root offset, "TFL3") until trained models are embedded.
const std::string kStrategyPredictor = "HAAAAFRGTDMAAAAA";
const std::string kSimplexSelector = "HAAAAFRGTDMAAAAA";

}  // namespace

const std::string& strategyPredictorModelText() { return kStrategyPredictor; }
const std::string& simplexSelectorModelText() { return kSimplexSelector; }

}  // namespace Tarvo
