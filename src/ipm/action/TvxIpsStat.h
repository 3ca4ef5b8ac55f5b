#pragma once
// Base of the statistics actions: the run's working iterates and their records (the
// current, first, best and last good iterate and a history). The concrete class creates
// them in its init; pointers are null until created.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;

// One statistics record: the relative measures of the recorded iterate, each with a flag
// that is 1 when the value was recorded.
class TvxIpsStatData {
public:
    double boundFeas = kIpsUnset;
    double primalFeas = kIpsUnset;
    double dualFeas = kIpsUnset;
    int32_t boundFeasSet = 0;
    int32_t primalFeasSet = 0;
    int32_t dualFeasSet = 0;
};

inline constexpr const char* kTvxIpsStatUnit = "src/Ips/Action/TvxIpsStat";

class TvxIpsStat : public TvxIpsAction {
public:
    TvxIpsStat(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
        : TvxIpsAction(kTvxIpsStatUnit, holder, kind, clockKind) {}

    TvxIpsStatData** history = nullptr;
    int32_t historyCapacity = 0;
    int32_t historyCount = 0;
    TvxIpsIterate* scratchIterate = nullptr;
    TvxIpsStatData* currentData = nullptr;
    TvxIpsIterate* currentIterate = nullptr;  // the solver's working iterate
    TvxIpsIterate* workIterate = nullptr;     // the point a strategy steps from
    TvxIpsStatData* firstData = nullptr;
    TvxIpsIterate* firstIterate = nullptr;
    TvxIpsStatData* bestData = nullptr;
    TvxIpsIterate* bestIterate = nullptr;     // its tag is its quality class
    TvxIpsStatData* lastGoodData = nullptr;
    TvxIpsIterate* lastGoodIterate = nullptr;
    int32_t iterationCount = 0;
    int32_t previousIterations = 0;
    int32_t keepHistory = 0;
    int32_t restarted = 0;
};

}  // namespace Tarvo
