#pragma once
#include <string>

namespace Tarvo {

// Names of the statistics blocks of the min-cost-flow problem.
inline constexpr char kNetworkLinkCapName[] = "Link cap";
inline constexpr char kNetworkWeightName[] = "Weight";
inline constexpr char kNetworkDemandName[] = "Demand";

// The learned method-selection models carried inside the library, as base64 text of
// flatbuffers (identifier "TFL3" at bytes 4 to 7).
const std::string& strategyPredictorModelText();
const std::string& simplexSelectorModelText();

}  // namespace Tarvo
