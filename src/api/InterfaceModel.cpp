// Interface functions of the model's life cycle and of building, editing and reading it.
#include <new>
#include <vector>

#include "api/Handles.h"

using namespace Tarvo;

namespace {

constexpr TvxResult kEditFailure = -2000;

// One byte per column (1 for a non-zero flag); none for a count of zero or less, which the
// call refuses or takes as nothing to do.
std::vector<uint8_t> integralityBytes(int count, const int* flags) {
    if (!flags || count <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) bytes[size_t(j)] = flags[j] != 0 ? 1 : 0;
    return bytes;
}

TvxResult createModel(Tvx_Mdl** out, Environment* env, bool forCopy = false) {
    if (!out) {
        logError("Model handle: a null pointer where the new model goes: refused.");
        return -2;
    }
    Model* model = nullptr;
    try {
        model = new Model();
    } catch (const SolverBaseException& e) {
        return e.resultCode();
    } catch (...) {
        return -2;
    }
    *out = toHandle(model);
    if (attachLogChannel(model->logger) < 0) {
        delete model;
        *out = nullptr;
        return -2;
    }
    MessageChannel& channel = model->logger.channel();
    channel.setConsole(1);
    channel.clearCallback();
    channel.closeFile();
    TvxResult code;
    try {
        code = checkHomeDirectory(forCopy);
    } catch (...) {
        code = -11;
    }
    if (env) {
        model->sharedEnvironment = env;
        copyEnvironment(model->ownEnvironment, *env);
        releaseLogChannel(model->logger);
        model->logger.setChannelIndex(env->channelIndex());
    }
    return code;
}

// The model's own channel, or nothing when it writes to its environment's.
void releaseOwnChannel(Model& model) {
    if (!model.sharedEnvironment) releaseLogChannel(model.logger);
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ life cycle

TVX_API TvxResult Tvx_createEnv(Tvx_Env** out) {
    if (!out) {
        logError("Environment handle: a null pointer where the new environment goes: refused.");
        return -2;
    }
    Environment* env = nullptr;
    if (TvxResult code = createEnvironment(env); code != 0) return code;
    *out = toHandle(env);
    if (attachLogChannel(*env->logger()) < 0) {
        delete env;
        *out = nullptr;
        return -2;
    }
    MessageChannel& channel = env->logger()->channel();
    channel.setConsole(1);
    channel.clearCallback();
    channel.closeFile();
    return 0;
}

TVX_API void Tvx_freeEnv(Tvx_Env** env) {
    if (!env || !*env) return;
    Environment* object = toEnvironment(*env);
    releaseLogChannel(*object->logger());
    delete object;
    *env = nullptr;
}

TVX_API TvxResult Tvx_createMdl(Tvx_Mdl** model) { return createModel(model, nullptr); }

TVX_API TvxResult Tvx_createMdlWithEnv(Tvx_Mdl** model, Tvx_Env* env) {
    return createModel(model, toEnvironment(env));
}

TVX_API void Tvx_freeMdl(Tvx_Mdl** model) {
    if (!model || !*model) return;
    Model* object = toModel(*model);
    {
        // A model that another call works on (a callback of its solve, say) stays.
        const ModelSeat seat(*object);
        if (!seat.taken()) return;
    }
    releaseOwnChannel(*object);
    delete object;
    *model = nullptr;
}

TVX_API Tvx_Mdl* Tvx_copyMdl(Tvx_Mdl* source) {
    return inSeat(source, static_cast<Tvx_Mdl*>(nullptr), [](Model& from) -> Tvx_Mdl* {
        Tvx_Mdl* copy = nullptr;
        if (createModel(&copy, from.sharedEnvironment, true) != 0) {
            Tvx_freeMdl(&copy);
            return nullptr;
        }
        TvxResult code = guardedCall(-1, [&] { return toModel(copy)->copyFrom(from); });
        if (code != 0) {
            Tvx_freeMdl(&copy);
            return nullptr;
        }
        return copy;
    });
}

TVX_API TvxResult Tvx_loadModel(Tvx_Mdl* model, int numCols, int numRows, const int* colStarts,
                                const int* rowIndices, const double* values,
                                const double* colLower, const double* colUpper,
                                const double* objective, const int* integers, double objOffset,
                                int minimize, const double* rowLower, const double* rowUpper,
                                const char* const* colNames, const char* const* rowNames) {
    return onModel(model, kEditFailure, [&](Model& m) {
        std::vector<uint8_t> bytes = integralityBytes(numCols, integers);
        return m.loadArrays(numCols, numRows, colStarts, rowIndices, values, colLower, colUpper,
                            objective, integers ? bytes.data() : nullptr, objOffset, minimize != 0,
                            rowLower, rowUpper, colNames, rowNames);
    });
}

// ------------------------------------------------------------------ building

TVX_API TvxResult Tvx_addCol(Tvx_Mdl* model, double lower, double upper, double obj, int count,
                             const int* rowIndices, const double* values, const char* name,
                             int isInteger) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.addColumn(lower, upper, obj, count, rowIndices, values, name, isInteger != 0);
    });
}

TVX_API TvxResult Tvx_addCols(Tvx_Mdl* model, int count, const double* lower,
                              const double* upper, const double* obj, const int* colStarts,
                              const int* rowIndices, const double* values,
                              const char* const* names, const int* integers) {
    return onModel(model, kEditFailure, [&](Model& m) {
        std::vector<uint8_t> bytes = integralityBytes(count, integers);
        return m.addColumns(count, lower, upper, obj, colStarts, rowIndices, values, names,
                            integers ? bytes.data() : nullptr);
    });
}

TVX_API TvxResult Tvx_addRow(Tvx_Mdl* model, double lhs, double rhs, int count,
                             const int* colIndices, const double* values, const char* name) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.addRow(lhs, rhs, count, colIndices, values, name);
    });
}

TVX_API TvxResult Tvx_addRows(Tvx_Mdl* model, int count, const double* lhs, const double* rhs,
                              const int* rowStarts, const int* colIndices, const double* values,
                              const char* const* names) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.addRows(count, lhs, rhs, rowStarts, colIndices, values, names);
    });
}

TVX_API TvxResult Tvx_addIndicator(Tvx_Mdl* model, int indCol, int indVal, double lhs, double rhs,
                                   int count, const int* colIndices, const double* values,
                                   const char* name) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.addIndicator(indCol, indVal, lhs, rhs, count, colIndices, values, name);
    });
}

TVX_API TvxResult Tvx_addIndicatorName(Tvx_Mdl* model, const char* indColName, int indVal,
                                       double lhs, double rhs, int count, const int* colIndices,
                                       const double* values, const char* rowName) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.addIndicatorByName(indColName, indVal, lhs, rhs, count, colIndices, values,
                                    rowName);
    });
}

TVX_API TvxResult Tvx_addIndicators(Tvx_Mdl* model, int count, const int* indCols,
                                    const char* indVals, const double* lhs, const double* rhs,
                                    const int* rowStarts, const int* colIndices,
                                    const double* values, const char* const* names) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.addIndicators(count, indCols, reinterpret_cast<const uint8_t*>(indVals), lhs, rhs,
                               rowStarts, colIndices, values, names);
    });
}

TVX_API TvxResult Tvx_addSOS(Tvx_Mdl* model, int count, int type, const int* members,
                             const double* weights) {
    return onModel(model, kEditFailure,
                   [&](Model& m) { return m.addSos(count, type, members, weights); });
}

// Every set is checked before the first is added: all of them or none. The sets are checked
// against the store, so a model just read brings its store up to date first.
TVX_API TvxResult Tvx_addSOSs(Tvx_Mdl* model, int numSets, int numMembers, const int* types,
                              const int* setStarts, const int* members, const double* weights) {
    return onModel(model, kEditFailure, [&, function = __func__](Model& m) -> TvxResult {
        m.ensureStoreLoaded();
        if (numSets <= 0) return 0;
        if (!types || !setStarts) return m.refuse(kEditFailure, missingArrays(function, numSets));
        auto each = [&](auto&& step) -> TvxResult {
            for (int s = 0; s < numSets; ++s) {
                const int begin = setStarts[s];
                const int end = s + 1 < numSets ? setStarts[s + 1] : numMembers;
                if (TvxResult code = step(s, begin, end)) return code;
            }
            return 0;
        };
        const auto set = [&](int begin) { return members ? members + begin : nullptr; };
        const auto weightsOf = [&](int begin) { return weights ? weights + begin : nullptr; };
        if (TvxResult code = each([&](int s, int begin, int end) -> TvxResult {
                if (begin < 0 || end < begin || end > numMembers)
                    return m.refuse(kEditFailure, "SOS set " + std::to_string(s) + ": members from " +
                                                      std::to_string(begin) + " to " + std::to_string(end) +
                                                      " of " + std::to_string(numMembers));
                return m.checkSos(end - begin, types[s], set(begin), weightsOf(begin), s);
            }))
            return code;
        // Every set was checked: only memory can fail now, and then the call adds none.
        const int before = m.store->sosCount();
        const TvxResult code =
            each([&](int s, int begin, int end) { return m.addSos(end - begin, types[s], set(begin), weightsOf(begin)); });
        if (code != 0)
            while (m.store->sosCount() > before) m.store->deleteSos(m.store->sosCount() - 1);
        return code;
    });
}

TVX_API TvxResult Tvx_addSymMat(Tvx_Mdl* model, int dim, const char* name) {
    const char* names[1] = {name};
    return Tvx_addSymMats(model, 1, &dim, name ? names : nullptr);
}

TVX_API TvxResult Tvx_addSymMats(Tvx_Mdl* model, int count, const int* dims,
                                 const char* const* names) {
    return onModel(model, kEditFailure, [&](Model& m) { return m.addSymMats(count, dims, names); });
}

TVX_API TvxResult Tvx_replaceSymMatObjs(Tvx_Mdl* model, int matIndex, int count, const int* rows,
                                        const int* cols, const double* values) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.replaceSymMatObjs(matIndex, count, rows, cols, values);
    });
}

TVX_API TvxResult Tvx_replaceSymMatElements(Tvx_Mdl* model, int row, int matIndex, int count,
                                            const int* rows, const int* cols,
                                            const double* values) {
    return onModel(model, kEditFailure, [&](Model& m) {
        return m.replaceSymMatElements(row, matIndex, count, rows, cols, values);
    });
}

// ------------------------------------------------------------------ single values by list

// A list call whose arrays are missing does nothing and fails, naming the call.
#define TVX_LIST(model, count, arraysPresent, body)                                              \
    onModel(model, kEditFailure, [&, function = __func__](Model& m) -> TvxResult {               \
        if ((count) <= 0) return 0;                                                              \
        if (!(arraysPresent)) return m.refuse(kEditFailure, missingArrays(function, count));     \
        return forEachEntry(count, [&](int i) -> TvxResult { body; });                          \
    })

TVX_API TvxResult Tvx_getObjs(Tvx_Mdl* model, int count, const int* cols, double* values) {
    return TVX_LIST(model, count, cols && values, return m.getObjCoef(cols[i], values[i]));
}
TVX_API TvxResult Tvx_setObjs(Tvx_Mdl* model, int count, const int* cols, const double* values) {
    return TVX_LIST(model, count, cols && values, return m.setObjCoef(cols[i], values[i]));
}
TVX_API TvxResult Tvx_getLbs(Tvx_Mdl* model, int count, const int* cols, double* values) {
    return TVX_LIST(model, count, cols && values, return m.getLowerBound(cols[i], values[i]));
}
TVX_API TvxResult Tvx_setLbs(Tvx_Mdl* model, int count, const int* cols, const double* values) {
    return TVX_LIST(model, count, cols && values, return m.setLowerBound(cols[i], values[i]));
}
TVX_API TvxResult Tvx_getUbs(Tvx_Mdl* model, int count, const int* cols, double* values) {
    return TVX_LIST(model, count, cols && values, return m.getUpperBound(cols[i], values[i]));
}
TVX_API TvxResult Tvx_setUbs(Tvx_Mdl* model, int count, const int* cols, const double* values) {
    return TVX_LIST(model, count, cols && values, return m.setUpperBound(cols[i], values[i]));
}
TVX_API TvxResult Tvx_getIntegers(Tvx_Mdl* model, int count, const int* cols, int* flags) {
    return TVX_LIST(model, count, cols && flags, {
        uint8_t flag = 0;
        TvxResult code = m.getInteger(cols[i], flag);
        if (code == 0) flags[i] = flag;
        return code;
    });
}
TVX_API TvxResult Tvx_setIntegers(Tvx_Mdl* model, int count, const int* cols, const int* flags) {
    return TVX_LIST(model, count, cols && flags, return m.setInteger(cols[i], flags[i] != 0));
}
TVX_API TvxResult Tvx_getLhss(Tvx_Mdl* model, int count, const int* rows, double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.getLhsOfKind(rows[i], values[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_setLhss(Tvx_Mdl* model, int count, const int* rows, const double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.setLhsOfKind(rows[i], values[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_getLhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.getLhsOfKind(rows[i], values[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_setLhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        const double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.setLhsOfKind(rows[i], values[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_getRhss(Tvx_Mdl* model, int count, const int* rows, double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.getRhsOfKind(rows[i], values[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_setRhss(Tvx_Mdl* model, int count, const int* rows, const double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.setRhsOfKind(rows[i], values[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_getRhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.getRhsOfKind(rows[i], values[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_setRhssIndicators(Tvx_Mdl* model, int count, const int* rows,
                                        const double* values) {
    return TVX_LIST(model, count, rows && values,
                    return m.setRhsOfKind(rows[i], values[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_getElements(Tvx_Mdl* model, int count, const int* rows, const int* cols,
                                  double* values) {
    return TVX_LIST(model, count, rows && cols && values,
                    return m.getElementOfKind(rows[i], cols[i], values[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_setElements(Tvx_Mdl* model, int count, const int* rows, const int* cols,
                                  const double* values) {
    return TVX_LIST(model, count, rows && cols && values,
                    return m.setElementOfKind(rows[i], cols[i], values[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_getIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                           const int* cols, double* values) {
    return TVX_LIST(model, count, rows && cols && values,
                    return m.getElementOfKind(rows[i], cols[i], values[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_setIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                           const int* cols, const double* values) {
    return TVX_LIST(model, count, rows && cols && values,
                    return m.setElementOfKind(rows[i], cols[i], values[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_deleteElements(Tvx_Mdl* model, int count, const int* rows, const int* cols) {
    return TVX_LIST(model, count, rows && cols,
                    return m.deleteElementOfKind(rows[i], cols[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_deleteIndicatorElements(Tvx_Mdl* model, int count, const int* rows,
                                              const int* cols) {
    return TVX_LIST(model, count, rows && cols,
                    return m.deleteElementOfKind(rows[i], cols[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_setColNames(Tvx_Mdl* model, int count, const int* cols,
                                  const char* const* names) {
    return TVX_LIST(model, count, cols && names, return m.setColName(cols[i], names[i]));
}
TVX_API TvxResult Tvx_setRowNames(Tvx_Mdl* model, int count, const int* rows,
                                  const char* const* names) {
    return TVX_LIST(model, count, rows && names,
                    return m.setRowNameOfKind(rows[i], names[i], RowKind::Linear));
}
TVX_API TvxResult Tvx_setIndicatorNames(Tvx_Mdl* model, int count, const int* rows,
                                        const char* const* names) {
    return TVX_LIST(model, count, rows && names,
                    return m.setRowNameOfKind(rows[i], names[i], RowKind::Indicator));
}
TVX_API TvxResult Tvx_getQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                           const int* colsJ, double* values) {
    return TVX_LIST(model, count, colsI && colsJ && values,
                    return m.getQElement(colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_setQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                           const int* colsJ, const double* values) {
    return TVX_LIST(model, count, colsI && colsJ && values,
                    return m.setQElement(colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_deleteQuadraticElements(Tvx_Mdl* model, int count, const int* colsI,
                                              const int* colsJ) {
    return TVX_LIST(model, count, colsI && colsJ, return m.deleteQElement(colsI[i], colsJ[i]));
}
TVX_API TvxResult Tvx_getQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                      const int* colsI, const int* colsJ,
                                                      double* values) {
    return TVX_LIST(model, count, colsI && colsJ && values,
                    return m.getQcElement(row, colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_setQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                      const int* colsI, const int* colsJ,
                                                      const double* values) {
    return TVX_LIST(model, count, colsI && colsJ && values,
                    return m.setQcElement(row, colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_getQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                            const char* rowName,
                                                            const int* colsI, const int* colsJ,
                                                            double* values) {
    return TVX_LIST(model, count, colsI && colsJ && values,
                    return m.getQcElementByName(rowName, colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_setQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                            const char* rowName,
                                                            const int* colsI, const int* colsJ,
                                                            const double* values) {
    return TVX_LIST(model, count, colsI && colsJ && values,
                    return m.setQcElementByName(rowName, colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_getQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                      const int* rows, const int* colsI,
                                                      const int* colsJ, double* values) {
    return TVX_LIST(model, count, rows && colsI && colsJ && values,
                    return m.getQcElement(rows[i], colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_setQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                      const int* rows, const int* colsI,
                                                      const int* colsJ, const double* values) {
    return TVX_LIST(model, count, rows && colsI && colsJ && values,
                    return m.setQcElement(rows[i], colsI[i], colsJ[i], values[i]));
}
TVX_API TvxResult Tvx_deleteQuadraticConstraintKElements(Tvx_Mdl* model, int count, int row,
                                                         const int* colsI, const int* colsJ) {
    return TVX_LIST(model, count, colsI && colsJ,
                    return m.deleteQcElement(row, colsI[i], colsJ[i]));
}
TVX_API TvxResult Tvx_deleteQuadraticConstraintKElementsbyName(Tvx_Mdl* model, int count,
                                                               const char* rowName,
                                                               const int* colsI,
                                                               const int* colsJ) {
    return TVX_LIST(model, count, colsI && colsJ,
                    return m.deleteQcElementByName(rowName, colsI[i], colsJ[i]));
}
TVX_API TvxResult Tvx_deleteQuadraticConstraintsElements(Tvx_Mdl* model, int count,
                                                         const int* rows, const int* colsI,
                                                         const int* colsJ) {
    return TVX_LIST(model, count, rows && colsI && colsJ,
                    return m.deleteQcElement(rows[i], colsI[i], colsJ[i]));
}

#undef TVX_LIST

// ------------------------------------------------------------------ whole-model queries

}  // extern "C"

namespace {
// Queries that answer with a count: 0 for a null handle, a model another call holds or a
// failure.
template <typename Fn>
int countOf(Tvx_Mdl* model, Fn&& fn) {
    return inSeat(model, 0, [&](Model& m) {
        try {
            m.ensureStoreLoaded();
            return fn(m);
        } catch (...) {
            return 0;
        }
    });
}
}  // namespace

extern "C" {


TVX_API int Tvx_getNumCols(Tvx_Mdl* model) {
    return countOf(model, [](Model& m) { return m.store->columnCount(); });
}
TVX_API int Tvx_getNumRows(Tvx_Mdl* model) {
    return countOf(model, [](Model& m) { return m.store->rowCount() - m.store->indicatorCount(); });
}
TVX_API int Tvx_getNumIndicators(Tvx_Mdl* model) {
    return countOf(model, [](Model& m) { return m.store->indicatorCount(); });
}
TVX_API int Tvx_getNumSOSs(Tvx_Mdl* model) {
    return countOf(model, [](Model& m) { return m.store->sosCount(); });
}
TVX_API int Tvx_getNumElements(Tvx_Mdl* model) {
    return countOf(model, [](Model& m) { return m.store->countElementsInRowsOfKind(RowKind::Linear); });
}
TVX_API int Tvx_getNumElementsIndicators(Tvx_Mdl* model) {
    return countOf(model,
                   [](Model& m) { return m.store->countElementsInRowsOfKind(RowKind::Indicator); });
}
TVX_API int Tvx_isMinObjSense(Tvx_Mdl* model) {
    return inSeat(model, 0, [](Model& m) { return m.isMinObjSense() ? 1 : 0; });
}
TVX_API int Tvx_isMaxObjSense(Tvx_Mdl* model) {
    return inSeat(model, 0, [](Model& m) { return m.isMaxObjSense() ? 1 : 0; });
}

TVX_API void Tvx_setMinObjSense(Tvx_Mdl* model) {
    onModel(model, -1, [](Model& m) {
        m.setMinObjSense();
        return 0;
    });
}
TVX_API void Tvx_setMaxObjSense(Tvx_Mdl* model) {
    onModel(model, -1, [](Model& m) {
        m.setMaxObjSense();
        return 0;
    });
}
TVX_API double Tvx_getObjOffset(Tvx_Mdl* model) {
    return inSeat(model, 0.0, [](Model& m) { return m.getObjOffset(); });
}
TVX_API void Tvx_setObjOffset(Tvx_Mdl* model, double offset) {
    onModel(model, -1, [&](Model& m) {
        m.setObjOffset(offset);
        return 0;
    });
}

TVX_API TvxResult Tvx_relaxIntegrality(Tvx_Mdl* model) {
    onModel(model, -1, [](Model& m) { return m.relaxIntegrality(); });
    return 0;
}

TVX_API TvxResult Tvx_getCols(Tvx_Mdl* model, int count, const int* cols, int* colStarts,
                              int* rowIndices, double* values, int capacity, int* total) {
    return onModel(model, -1, [&, function = __func__](Model& m) -> TvxResult {
        if (count > 0 && !cols) return m.refuse(-2003, missingArrays(function, count));
        return m.getColumns(count, cols, colStarts, rowIndices, values, capacity, total);
    });
}

TVX_API TvxResult Tvx_getRows(Tvx_Mdl* model, int count, const int* rows, int* rowStarts,
                              int* colIndices, double* values, int capacity, int* total) {
    return onModel(model, -1, [&, function = __func__](Model& m) -> TvxResult {
        if (count > 0 && !rows) return m.refuse(-2002, missingArrays(function, count));
        return m.getRowsOfKind(count, rows, rowStarts, colIndices, values, capacity, total,
                               RowKind::Linear);
    });
}

TVX_API TvxResult Tvx_getIndicators(Tvx_Mdl* model, int count, const int* rows, int* rowStarts,
                                    int* colIndices, double* values, int capacity, int* total) {
    return onModel(model, -1, [&, function = __func__](Model& m) -> TvxResult {
        if (count > 0 && !rows) return m.refuse(-2023, missingArrays(function, count));
        return m.getRowsOfKind(count, rows, rowStarts, colIndices, values, capacity, total,
                               RowKind::Indicator);
    });
}

TVX_API TvxResult Tvx_getSOSs(Tvx_Mdl* model, int first, int numSets, int* total, int* types,
                              int* setStarts, int* members, double* weights) {
    return onModel(model, -1, [&](Model& m) {
        return m.getSosSets(first, numSets, total, types, setStarts, members, weights);
    });
}

TVX_API TvxResult Tvx_getColName(Tvx_Mdl* model, int col, char* buffer, int bufferSize,
                                 int* nameLength) {
    return onModel(model, -1,
                   [&](Model& m) { return m.getColName(col, buffer, bufferSize, nameLength); });
}

TVX_API TvxResult Tvx_getRowName(Tvx_Mdl* model, int row, char* buffer, int bufferSize,
                                 int* nameLength) {
    return onModel(model, -1, [&](Model& m) {
        return m.getRowNameOfKind(row, buffer, bufferSize, nameLength, RowKind::Linear);
    });
}

TVX_API TvxResult Tvx_getIndicatorName(Tvx_Mdl* model, int row, char* buffer, int bufferSize,
                                       int* nameLength) {
    return onModel(model, -1, [&](Model& m) {
        return m.getRowNameOfKind(row, buffer, bufferSize, nameLength, RowKind::Indicator);
    });
}

TVX_API int Tvx_getColIndex(Tvx_Mdl* model, const char* name) {
    return onModel(model, -1, [&](Model& m) { return m.getColIndex(name); });
}
TVX_API int Tvx_getRowIndex(Tvx_Mdl* model, const char* name) {
    return onModel(model, -1, [&](Model& m) { return m.getRowIndexOfKind(name, RowKind::Linear); });
}
TVX_API int Tvx_getIndicatorIndex(Tvx_Mdl* model, const char* name) {
    return onModel(model, -1, [&](Model& m) { return m.getRowIndexOfKind(name, RowKind::Indicator); });
}

TVX_API TvxResult Tvx_deleteCol(Tvx_Mdl* model, int col) {
    return onModel(model, kEditFailure, [&](Model& m) { return m.deleteColumn(col); });
}
TVX_API TvxResult Tvx_deleteCols(Tvx_Mdl* model, int count, const int* cols) {
    return onModel(model, kEditFailure, [&, function = __func__](Model& m) -> TvxResult {
        if (count > 0 && !cols) return m.refuse(kEditFailure, missingArrays(function, count));
        return deleteByList(count, cols, [&](int j) { return m.deleteColumn(j); });
    });
}
TVX_API TvxResult Tvx_deleteRow(Tvx_Mdl* model, int row) {
    return onModel(model, kEditFailure,
                   [&](Model& m) { return m.deleteRowOfKind(row, RowKind::Linear); });
}
TVX_API TvxResult Tvx_deleteRows(Tvx_Mdl* model, int count, const int* rows) {
    return onModel(model, kEditFailure, [&, function = __func__](Model& m) -> TvxResult {
        if (count > 0 && !rows) return m.refuse(kEditFailure, missingArrays(function, count));
        return deleteByList(count, rows, [&](int i) { return m.deleteRowOfKind(i, RowKind::Linear); });
    });
}
TVX_API TvxResult Tvx_deleteIndicatorRow(Tvx_Mdl* model, int row) {
    return onModel(model, kEditFailure,
                   [&](Model& m) { return m.deleteRowOfKind(row, RowKind::Indicator); });
}
TVX_API TvxResult Tvx_deleteIndicatorRows(Tvx_Mdl* model, int count, const int* rows) {
    return onModel(model, kEditFailure, [&, function = __func__](Model& m) -> TvxResult {
        if (count > 0 && !rows) return m.refuse(kEditFailure, missingArrays(function, count));
        return deleteByList(count, rows,
                            [&](int i) { return m.deleteRowOfKind(i, RowKind::Indicator); });
    });
}
TVX_API TvxResult Tvx_deleteSOSs(Tvx_Mdl* model, int count, const int* sets) {
    return onModel(model, kEditFailure, [&, function = __func__](Model& m) -> TvxResult {
        if (count > 0 && !sets) return m.refuse(kEditFailure, missingArrays(function, count));
        return deleteByList(count, sets, [&](int k) { return m.deleteSos(k); });
    });
}
TVX_API TvxResult Tvx_deleteAllElements(Tvx_Mdl* model) {
    return onModel(model, kEditFailure, [](Model& m) { return m.deleteAllElements(); });
}
TVX_API TvxResult Tvx_deleteAllQuadraticElements(Tvx_Mdl* model) {
    return onModel(model, kEditFailure, [](Model& m) { return m.deleteAllQElements(); });
}
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintKElements(Tvx_Mdl* model, int row) {
    return onModel(model, kEditFailure, [&](Model& m) { return m.clearQc(row); });
}
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintKElementsbyName(Tvx_Mdl* model,
                                                                  const char* rowName) {
    return onModel(model, kEditFailure, [&](Model& m) { return m.clearQcByName(rowName); });
}
TVX_API TvxResult Tvx_deleteAllQuadraticConstraintsElements(Tvx_Mdl* model) {
    return onModel(model, kEditFailure, [](Model& m) { return m.clearAllQcs(); });
}

}  // extern "C"
