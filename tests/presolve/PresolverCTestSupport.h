#pragma once
// Small helpers of the presolver-C tests: a state from dense rows, the first action of a
// chain of a given class, and a postsolve record built from a compacted state and a result
// written by hand.
#include <memory>

#include "DenseRowsFixture.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "presolve/PresolverCActions.h"

namespace presolvectest {

using namespace Tarvo::Tarvo018;
using Tarvo::kStoreInfinity;
using Tarvo::PresolveActionPtr;
using Tarvo::ProblemData;
constexpr double kInf = presolvefixture::kInf;

inline std::unique_ptr<LpPresolver> stateOf(const ProblemData& problem, double growth = 2.5) {
    Tarvo::ParameterTable params;
    return std::make_unique<LpPresolver>(problem, params, growth);
}

// The newest action of class A in the chain, or null.
template <class A>
A* find(const PresolveActionPtr& head) {
    for (Tarvo::PresolveAction* a = head.get(); a; a = a->previous.get())
        if (auto* hit = dynamic_cast<A*>(a)) return hit;
    return nullptr;
}

inline int32_t chainLength(const PresolveActionPtr& head) {
    int32_t n = 0;
    for (const Tarvo::PresolveAction* a = head.get(); a; a = a->previous.get()) ++n;
    return n;
}

}  // namespace presolvectest
