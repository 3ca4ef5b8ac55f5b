#pragma once
// The learned selectors of the LP flows: small networks, carried as base64 text, that pick
// the simplex method and predict whether a model is solved faster through its dual. When a
// network gives no prediction or leaves the choice open, rules decide. Nothing is logged.
#include <string>
#include <vector>

namespace Tarvo {

class ParameterTable;
class ProblemData;
class SolverLogger;

// The embedded networks (function-local statics, built once on first use).
const std::string& simplexMethodModelText();
const std::string& strategyModelText();

// The 16 inputs of the simplex-method network for this problem data.
std::vector<double> simplexMethodFeatures(ProblemData& problem, const ParameterTable& params, bool reducersApplied);
// The 13 inputs of the strategy network.
std::vector<double> strategyFeatures(const ProblemData& problem, const ParameterTable& params);

// Runs the network in `modelText` (base64) on `features`: 0, 1 or 2 for its class, -1 for no
// prediction (switched off by the parameters, a model that cannot be read or run, or a
// feature count that differs from the network's input). `dualScale` multiplies the third
// output before the class is taken.
int runSelectorModel(const std::string& modelText, const std::vector<double>& features, const ParameterTable& params,
                     float dualScale = 1.0f);

// The choice of the simplex method, 0 primal or 1 dual: the network first, then the rules.
int chooseSimplexMethod(ProblemData& problem, const ParameterTable& params, bool reducersApplied,
                        const std::string& modelText);

// 1 dualize, 0 keep the model, -1 no prediction. The logger is not used.
int predictStrategy(const std::vector<double>& features, const ParameterTable& params, SolverLogger& logger);
// The same with another network (tests).
int predictStrategyWith(const std::string& modelText, const std::vector<double>& features,
                        const ParameterTable& params);

}  // namespace Tarvo
