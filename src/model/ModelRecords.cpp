#include "model/ModelRecords.h"

#include "core/Exceptions.h"

namespace Tarvo {

SosSet::SosSet(int32_t count, int32_t type, const int32_t* members, const double* weights)
    : count(count), type(type) {
    if (count < 0 || (count > 0 && members == nullptr)) throw ErrorException();
    this->members.assign(members, members + count);
    bool allEqual = true;
    if (weights) {
        this->weights.assign(weights, weights + count);
        for (int32_t k = 1; k < count && allEqual; ++k) allEqual = weights[k] == weights[0];
    }
    if (allEqual) {
        this->weights.resize(static_cast<std::size_t>(count));
        for (int32_t k = 0; k < count; ++k) this->weights[k] = k;
    }
}

SosSet::~SosSet() = default;

}  // namespace Tarvo
