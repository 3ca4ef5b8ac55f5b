#pragma once
// Handles of the interface are the objects' addresses; helpers shared by the interface
// functions to reach the objects and to turn failures into codes.
#include <algorithm>
#include <string>
#include <vector>

#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "tarvex.h"

namespace Tarvo {

inline Model* toModel(Tvx_Mdl* handle) { return reinterpret_cast<Model*>(handle); }
inline Tvx_Mdl* toHandle(Model* model) { return reinterpret_cast<Tvx_Mdl*>(model); }
inline Environment* toEnvironment(Tvx_Env* handle) { return reinterpret_cast<Environment*>(handle); }
inline Tvx_Env* toHandle(Environment* env) { return reinterpret_cast<Tvx_Env*>(env); }

// A model serves one interface call at a time. A call made while another one works on the
// same model (on another thread, or from a callback of a solve of that model) finds the seat
// taken and does nothing: nothing the running call holds changes under it.
class ModelSeat {
public:
    explicit ModelSeat(Model& model)
        : model_(model), taken_(!model.inCall.exchange(true, std::memory_order_acquire)) {}
    ~ModelSeat() {
        if (taken_) model_.inCall.store(false, std::memory_order_release);
    }
    ModelSeat(const ModelSeat&) = delete;
    ModelSeat& operator=(const ModelSeat&) = delete;
    bool taken() const { return taken_; }

private:
    Model& model_;
    bool taken_;
};

// Runs fn on the model in its seat; `refused` for a null handle (with a line on the default
// channel, as no model's log is there) or a model another call holds (without one: that call
// may be the model's own log callback).
template <typename T, typename Fn>
T inSeat(Tvx_Mdl* handle, T refused, Fn&& fn) {
    if (!handle) {
        logError("Model handle: a null pointer: refused.");
        return refused;
    }
    const ModelSeat seat(*toModel(handle));
    if (!seat.taken()) return refused;
    return fn(*toModel(handle));
}

// Runs fn on the model and maps what it raises; a null handle, or a model another call
// holds, gives the default code.
template <typename Fn>
TvxResult onModel(Tvx_Mdl* handle, TvxResult defaultCode, Fn&& fn) {
    return inSeat(handle, defaultCode,
                  [&](Model& m) { return guardedCall(defaultCode, [&] { return fn(m); }); });
}

// The reason of a call refused for a null array it needs: "Tvx_setLbs: a null array for 2
// entries".
inline std::string missingArrays(const char* function, int64_t count) {
    return std::string(function) + ": a null array for " + std::to_string(count) + " entries";
}

// Calls fn(i) for each entry in order; the first non-zero code ends the walk.
template <typename Fn>
TvxResult forEachEntry(int count, Fn&& fn) {
    for (int i = 0; i < count; ++i)
        if (TvxResult code = fn(i); code != 0) return code;
    return 0;
}

// Deletes the listed indices from the largest down, each index once, so that every
// deletion leaves the positions still to come in place.
template <typename Fn>
TvxResult deleteByList(int count, const int* indices, Fn&& erase) {
    if (count <= 0) return 0;
    std::vector<int> sorted(indices, indices + count);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        if (TvxResult code = erase(*it); code != 0) return code;
    return 0;
}

}  // namespace Tarvo
