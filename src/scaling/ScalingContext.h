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

}  // namespace Tarvo
