// Interface functions that read and change model data and results by attribute name.
#include <cmath>
#include <cstring>

#include "api/Handles.h"

using namespace Tarvo;

namespace {

constexpr TvxResult kUnknownStrAttr = -2010;
constexpr TvxResult kUnknownIntAttr = -2011;
constexpr TvxResult kUnknownRealAttr = -2012;
constexpr TvxResult kUnknownSymMatAttr = -2013;
// A null array or output where the call needs one.
constexpr TvxResult kMissingArray = -2000;

// Names are compared exactly: same length, same bytes.
bool is(const char* name, const char* attribute) {
    return name && std::strcmp(name, attribute) == 0;
}

bool isAnyOf(const char* name, std::initializer_list<const char*> attributes) {
    for (const char* attribute : attributes)
        if (is(name, attribute)) return true;
    return false;
}

double signOf(const ModelResult& result) { return result.sense < 0 ? -1.0 : 1.0; }

// Refuses a name that is no attribute of the kind ("Integer"), or a null name, with the
// kind's code.
TvxResult unknownAttribute(Model& m, TvxResult code, const char* kind, const char* name) {
    if (!name) return m.refuse(code, std::string(kind) + " attribute name: a null pointer");
    return m.refuse(code, std::string(kind) + " attribute [" + name + "]: no such attribute");
}

TvxResult missingOutput(Model& m, const char* name, const char* what = "a null output") {
    return m.refuse(kMissingArray, "Attribute [" + std::string(name) + "]: " + what);
}

// Integer attributes of one index.
TvxResult setIntIndex(Model& m, const char* name, int index, int value) {
    if (is(name, "IsInteger")) return m.setInteger(index, value != 0);
    if (is(name, "ColBasis")) return m.setColBasis(index, value);
    if (is(name, "RowBasis")) return m.setRowBasis(index, value);
    return unknownAttribute(m, kUnknownIntAttr, "Integer", name);
}

TvxResult getIntIndex(Model& m, const char* name, int index, int& value) {
    if (is(name, "IsInteger")) {
        uint8_t flag = 0;
        TvxResult code = m.getInteger(index, flag);
        if (code == 0) value = flag;
        return code;
    }
    if (is(name, "ColBasis")) return m.getColBasis(index, value);
    if (is(name, "RowBasis")) return m.getRowBasis(index, value);
    if (is(name, "ColIIS")) return m.getColIis(index, value);
    if (is(name, "RowIIS")) return m.getRowIis(index, value);
    return unknownAttribute(m, kUnknownIntAttr, "Integer", name);
}

// Real attributes of one index.
TvxResult setRealIndex(Model& m, const char* name, int index, double value) {
    if (is(name, "LB")) return m.setLowerBound(index, value);
    if (is(name, "UB")) return m.setUpperBound(index, value);
    if (is(name, "Obj")) return m.setObjCoef(index, value);
    if (is(name, "LHS")) return m.setLhsOfKind(index, value, RowKind::Linear);
    if (is(name, "RHS")) return m.setRhsOfKind(index, value, RowKind::Linear);
    return unknownAttribute(m, kUnknownRealAttr, "Real", name);
}

TvxResult getRealIndex(Model& m, const char* name, int index, double& value) {
    if (is(name, "LB")) return m.getLowerBound(index, value);
    if (is(name, "UB")) return m.getUpperBound(index, value);
    if (is(name, "Obj")) return m.getObjCoef(index, value);
    if (is(name, "LHS")) return m.getLhsOfKind(index, value, RowKind::Linear);
    if (is(name, "RHS")) return m.getRhsOfKind(index, value, RowKind::Linear);
    if (is(name, "PrimalSoln")) return m.getPrimalSoln(index, value);
    if (is(name, "DualSoln")) return m.getDualSoln(index, value);
    if (is(name, "Activity")) return m.getActivityArray(index, 1, &value);
    if (is(name, "ReducedCost")) return m.getReducedCostArray(index, 1, &value);
    return unknownAttribute(m, kUnknownRealAttr, "Real", name);
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ strings

TVX_API TvxResult Tvx_setStrAttr(Tvx_Mdl* model, const char* name, const char* value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!value) return 0;
        if (!is(name, "ProbName")) return unknownAttribute(m, kUnknownStrAttr, "String", name);
        m.ensureStoreLoaded();
        return m.setProbName(value);
    });
}

TVX_API TvxResult Tvx_getStrAttr(Tvx_Mdl* model, const char* name, int bufferSize, char* buffer) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!buffer) return 0;
        if (!is(name, "ProbName")) return unknownAttribute(m, kUnknownStrAttr, "String", name);
        m.ensureStoreLoaded();
        return m.copyProbName(buffer, bufferSize);
    });
}

TVX_API TvxResult Tvx_setStrAttrIndex(Tvx_Mdl* model, const char* name, int index,
                                      const char* value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!value) return 0;
        if (is(name, "RowName")) return m.setRowNameOfKind(index, value, RowKind::Linear);
        if (is(name, "ColName")) return m.setColName(index, value);
        return unknownAttribute(m, kUnknownStrAttr, "String", name);
    });
}

TVX_API TvxResult Tvx_getStrAttrIndex(Tvx_Mdl* model, const char* name, int index, int bufferSize,
                                      char* buffer) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!buffer) return 0;
        if (is(name, "RowName"))
            return m.getRowNameOfKind(index, buffer, bufferSize, nullptr, RowKind::Linear);
        if (is(name, "ColName")) return m.getColName(index, buffer, bufferSize, nullptr);
        return unknownAttribute(m, kUnknownStrAttr, "String", name);
    });
}

// ------------------------------------------------------------------ integers

TVX_API TvxResult Tvx_setIntAttr(Tvx_Mdl* model, const char* name, int value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!is(name, "MinSense")) return unknownAttribute(m, kUnknownIntAttr, "Integer", name);
        if (value != 0)
            m.setMinObjSense();
        else
            m.setMaxObjSense();
        return 0;
    });
}

TVX_API TvxResult Tvx_getIntAttr(Tvx_Mdl* model, const char* name, int* value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!isAnyOf(name, {"MinSense", "HasSolution", "HasPrimalRay", "HasDualRay", "NumVars",
                            "NumConss", "NumEnts", "SPX/NumIters", "IPM/NumIters"}))
            return unknownAttribute(m, kUnknownIntAttr, "Integer", name);
        if (!value) return missingOutput(m, name);
        // Only the model's counts need its store; the sense and the result's attributes do not
        // make a model kept as problem data build it.
        if (isAnyOf(name, {"NumVars", "NumConss", "NumEnts"})) m.ensureStoreLoaded();
        const ModelResult* r = m.result.get();
        if (is(name, "MinSense")) *value = m.isMinObjSense() ? 1 : 0;
        else if (is(name, "HasSolution")) *value = r && r->hasSolution() ? 1 : 0;
        else if (is(name, "HasPrimalRay")) *value = r && r->primalRay ? 1 : 0;
        else if (is(name, "HasDualRay")) *value = r && r->dualRay ? 1 : 0;
        else if (is(name, "NumVars")) *value = m.store->columnCount();
        else if (is(name, "NumConss")) *value = m.store->rowCount();
        else if (is(name, "NumEnts")) *value = m.store->countElementsInRowsOfKind(RowKind::Linear);
        else {
            if (!r) return m.refuse(-3002, "Attribute [" + std::string(name) + "]: the model has not been solved");
            *value = is(name, "SPX/NumIters") ? r->simplexIterations : r->interiorIterations;
        }
        return 0;
    });
}

TVX_API TvxResult Tvx_setIntAttrIndex(Tvx_Mdl* model, const char* name, int index, int value) {
    return onModel(model, -1, [&](Model& m) { return setIntIndex(m, name, index, value); });
}

TVX_API TvxResult Tvx_getIntAttrIndex(Tvx_Mdl* model, const char* name, int index, int* value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        int out = 0;
        TvxResult code = getIntIndex(m, name, index, out);
        if (code == 0 && !value) return missingOutput(m, name);
        if (code == 0) *value = out;
        return code;
    });
}

TVX_API TvxResult Tvx_setIntAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                      const int* values) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!isAnyOf(name, {"IsInteger", "ColBasis", "RowBasis"}))
            return unknownAttribute(m, kUnknownIntAttr, "Integer array", name);
        if (count <= 0) return 0;
        if (!values) return missingOutput(m, name, "a null array");
        return forEachEntry(count, [&](int k) { return setIntIndex(m, name, first + k, values[k]); });
    });
}

TVX_API TvxResult Tvx_getIntAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                      int* values) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!isAnyOf(name, {"IsInteger", "ColBasis", "RowBasis", "ColIIS", "RowIIS"}))
            return unknownAttribute(m, kUnknownIntAttr, "Integer array", name);
        if (count <= 0) return 0;
        if (!values) return missingOutput(m, name, "a null array");
        return forEachEntry(count, [&](int k) { return getIntIndex(m, name, first + k, values[k]); });
    });
}

// ------------------------------------------------------------------ reals

TVX_API TvxResult Tvx_setRealAttr(Tvx_Mdl* model, const char* name, double value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!is(name, "ObjConst")) return unknownAttribute(m, kUnknownRealAttr, "Real", name);
        m.setObjOffset(value);
        return 0;
    });
}

TVX_API TvxResult Tvx_getRealAttr(Tvx_Mdl* model, const char* name, double* value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!isAnyOf(name, {"ObjConst", "PrimalObjVal", "DualObjVal", "PresolverTime",
                            "SolverTime", "SolutionTime", "MIP/GapAbs", "MIP/GapRel"}))
            return unknownAttribute(m, kUnknownRealAttr, "Real", name);
        if (!value) return missingOutput(m, name);
        const ModelResult* r = m.result.get();
        const bool solved = r && r->hasSolution();
        if (is(name, "ObjConst")) {
            *value = m.getObjOffset();
        } else if (is(name, "PrimalObjVal") || is(name, "DualObjVal")) {
            *value = 0.0;
            if (!solved) return m.refuse(-3000, m.noSolutionReason());
            *value = signOf(*r) * (is(name, "PrimalObjVal") ? r->primalObjective : r->dualObjective);
        } else if (is(name, "MIP/GapAbs") || is(name, "MIP/GapRel")) {
            *value = 1e20;
            if (m.countIntegerColumns() == 0)
                return m.refuse(-3000, "Attribute [" + std::string(name) + "]: the model has no integer columns");
            if (!solved) return m.refuse(-3000, m.noSolutionReason());
            const double primal = signOf(*r) * r->primalObjective;
            const double dual = signOf(*r) * r->dualObjective;
            if (primal != 0.0) {
                const double gap = std::fabs(primal - dual);
                *value = is(name, "MIP/GapAbs") ? gap : gap / std::fabs(primal);
            }
        } else {
            *value = !r ? 0.0
                     : is(name, "PresolverTime") ? r->presolverTime
                     : is(name, "SolverTime")    ? r->solverTime
                                                 : r->solutionTime;
        }
        return 0;
    });
}

TVX_API TvxResult Tvx_setRealAttrIndex(Tvx_Mdl* model, const char* name, int index, double value) {
    return onModel(model, -1, [&](Model& m) { return setRealIndex(m, name, index, value); });
}

TVX_API TvxResult Tvx_getRealAttrIndex(Tvx_Mdl* model, const char* name, int index, double* value) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        double out = 0.0;
        TvxResult code = getRealIndex(m, name, index, out);
        if (code == 0 && !value) return missingOutput(m, name);
        if (code == 0) *value = out;
        return code;
    });
}

TVX_API TvxResult Tvx_setRealAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                       const double* values) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        if (!isAnyOf(name, {"LB", "UB", "Obj", "LHS", "RHS", "PrimalSoln"}))
            return unknownAttribute(m, kUnknownRealAttr, "Real array", name);
        if (count <= 0) return 0;
        if (!values) return missingOutput(m, name, "a null array");
        if (is(name, "PrimalSoln"))
            return forEachEntry(count, [&](int k) { return m.setPrimalSoln(first + k, values[k]); });
        return forEachEntry(count, [&](int k) { return setRealIndex(m, name, first + k, values[k]); });
    });
}

TVX_API TvxResult Tvx_getRealAttrArray(Tvx_Mdl* model, const char* name, int first, int count,
                                       double* values) {
    if (count == 0) return 0;
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        const bool block = isAnyOf(name, {"PrimalSoln", "Activity", "DualSoln", "ReducedCost"});
        if (!block && !isAnyOf(name, {"LB", "UB", "Obj", "LHS", "RHS"}))
            return unknownAttribute(m, kUnknownRealAttr, "Real array", name);
        if (count > 0 && !values) return missingOutput(m, name, "a null array");
        if (is(name, "PrimalSoln")) return m.getPrimalSolnArray(first, count, values);
        if (is(name, "Activity")) return m.getActivityArray(first, count, values);
        if (is(name, "DualSoln")) return m.getDualSolnArray(first, count, values);
        if (is(name, "ReducedCost")) return m.getReducedCostArray(first, count, values);
        if (count <= 0) return 0;
        return forEachEntry(count, [&](int k) { return getRealIndex(m, name, first + k, values[k]); });
    });
}

TVX_API TvxResult Tvx_getRealAttrSymMat(Tvx_Mdl* model, const char* name, int matIndex, int count,
                                        const int* rows, const int* cols, double* values) {
    return onModel(model, -1, [&](Model& m) -> TvxResult {
        m.ensureStoreLoaded();
        int32_t k0 = 0, k1 = 0, k2 = 0, k3 = 0;
        m.store->countColumnKinds(k0, k1, k2, k3);
        if (count == 0 || k3 == 0) return 0;
        if (!is(name, "SymMatPrimalSoln")) return unknownAttribute(m, kUnknownSymMatAttr, "Symmetric matrix", name);
        if (!values) return missingOutput(m, name, "a null array");
        return m.getSymMatPrimalSoln(matIndex, count, rows, cols, values);
    });
}

}  // extern "C"
