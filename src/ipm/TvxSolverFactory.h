#pragma once
// Where the framework's solvers and parameter families plug into the driver: a creator per
// solver kind and the list of parameter declaration routines. The driver takes a factory,
// so tests hand it doubles; builtInSolverFactory() lists what the library has built.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tarvo {

class TvxIpsBase;
class TvxParams;
struct TvxIpsContext;

enum class TvxSolverKind : int32_t { Ips, Ics, Drs, Ssn, SdpIps, SdpSsn, SdpAls, SdpLrs };
constexpr size_t kSolverKinds = 8;
// "TvxIps", "TvxIcs", ...
const char* solverKindName(TvxSolverKind kind);

// Creates a solver on the context: 0 and the solver (status 0), -2 when memory is short, or
// a fault code.
using TvxSolverCreator = int (*)(TvxIpsBase** out, TvxIpsContext* context);
// Declares one family's parameters in the registry: 0 or a code.
using TvxParamDeclarer = int (*)(TvxParams& registry);

// Code of a request for a solver kind the factory has no creator for.
constexpr int kSolverNotBuilt = -1;

struct TvxSolverFactory {
    std::array<TvxSolverCreator, kSolverKinds> creators{};
    // The kinds the driver may switch a semidefinite solve to by the structure the solver
    // found (the augmented-Lagrangian and low-rank solvers); a kind left out keeps the
    // interior-point solver on such models.
    std::array<bool, kSolverKinds> structureTargets{};
    // Run in order by the driver; then the stand-in declarations fill in every framework
    // name the driver's parameter choice writes that no family declared.
    std::vector<TvxParamDeclarer> declarers;

    int create(TvxSolverKind kind, TvxIpsBase** out, TvxIpsContext* context) const;
    void set(TvxSolverKind kind, TvxSolverCreator creator) { creators[size_t(kind)] = creator; }
};

// The solvers and parameter families built into the library.
const TvxSolverFactory& builtInSolverFactory();

// The factory of the drivers the interior algorithm creates: the built-in one, or the one a
// host (a test or a benchmark) installed for the process, for instance one that keeps the
// interior-point solver on every semidefinite model. The installed factory must outlive the
// solves that use it; null goes back to the built-in one. Meant to be changed between
// solves, not during one.
const TvxSolverFactory& frameworkSolverFactory();
void installFrameworkSolverFactory(const TvxSolverFactory* factory);

// Declares, in categories named after their paths, every framework parameter the driver's
// parameter choice writes and no family has declared yet, with the driver's fixed value as
// default and no bounds. 0 or the first declaration code.
int declareFrameworkStandIns(TvxParams& registry);

}  // namespace Tarvo
