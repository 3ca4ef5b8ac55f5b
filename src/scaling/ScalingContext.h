#pragma once
// What the scaling code needs of a run: the problem slot, the result slot, the matrix
// operator and basis factor slots, the parameter snapshot, the run control and the logger.
#include <memory>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class RunControl;
class SolverLogger;

// Destroys an object of the type it was made for; an empty deleter destroys nothing.
struct SlotObjectDeleter {
    void (*destroy)(void*) = nullptr;
    void operator()(void* object) const {
        if (destroy) destroy(object);
    }
};

// Owner of a run object that scaling moves between its slot and a scaler and destroys, but
// never uses: the simplex matrix operator and the basis factor.
using SlotObject = std::unique_ptr<void, SlotObjectDeleter>;

template <class T>
SlotObject makeSlotObject(std::unique_ptr<T> object) {
    return SlotObject(object.release(),
                      SlotObjectDeleter{[](void* p) { delete static_cast<T*>(p); }});
}

// Hands the object back in the type it was made from.
template <class T>
std::unique_ptr<T> releaseSlotObject(SlotObject& slot) {
    return std::unique_ptr<T>(static_cast<T*>(slot.release()));
}

// Moves the object of a typed owning slot into a slot object, and back. The slot's deleter
// type must be stateless and default-constructible.
template <class T, class D>
SlotObject takeFromSlot(std::unique_ptr<T, D>& slot) {
    return SlotObject(slot.release(),
                      SlotObjectDeleter{[](void* p) { D{}(static_cast<T*>(p)); }});
}
template <class T, class D>
void putIntoSlot(std::unique_ptr<T, D>& slot, SlotObject& object) {
    slot.reset(static_cast<T*>(object.release()));
}

// The slots of one run as the scaling code sees them. The problem slot never owns: whoever
// puts a problem there owns it and puts the previous one back when it is done. The result
// slot may hold null. The matrix-operator and basis-factor slots own their objects; a null
// slot pointer stands for a run without such slots.
struct ScalingContext {
    ProblemData** problem = nullptr;
    ModelResult** result = nullptr;
    SlotObject* matrixOperator = nullptr;
    SlotObject* basisFactor = nullptr;
    ParameterTable* parameters = nullptr;
    RunControl* runControl = nullptr;
    SolverLogger* logger = nullptr;

    ProblemData* problemData() const { return problem ? *problem : nullptr; }
    ModelResult* resultData() const { return result ? *result : nullptr; }
};

// Runs a scaling step (a callable taking ScalingContext&) on a run context whose fields
// are problem (ProblemData**), result (pointer to a unique_ptr of the result), matrix and
// factor (pointers to typed owning slots), params, control and logger. The matrix and
// factor objects are handed back to their slots on every way out; what a scaler keeps
// between forward and backward stays with the scaler.
template <class RunContextT, class Step>
void runScalingStep(RunContextT& run, Step&& step) {
    SlotObject matrix, factor;
    if (run.matrix) matrix = takeFromSlot(*run.matrix);
    if (run.factor) factor = takeFromSlot(*run.factor);
    struct GiveBack {
        RunContextT& run;
        SlotObject& matrix;
        SlotObject& factor;
        ~GiveBack() {
            if (run.matrix) putIntoSlot(*run.matrix, matrix);
            if (run.factor) putIntoSlot(*run.factor, factor);
        }
    } giveBack{run, matrix, factor};
    ModelResult* result = run.result ? run.result->get() : nullptr;
    ScalingContext context;
    context.problem = run.problem;
    context.result = &result;
    context.matrixOperator = run.matrix ? &matrix : nullptr;
    context.basisFactor = run.factor ? &factor : nullptr;
    context.parameters = run.params;
    context.runControl = run.control;
    context.logger = run.logger;
    step(context);
}

}  // namespace Tarvo
