#include "reduce/ConicStandardForm.h"

#include "reduce/DokMatrix.h"

namespace Tarvo {
namespace {

template <class T>
void releaseList(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

}  // namespace

void ConicStandardForm::releaseMatrices() {
    if (rowUpper == rowLower) rowUpper = nullptr;
    for (DokMatrix** m : {&linearMatrix, &rowLower, &rowUpper, &linearObjective}) {
        delete *m;
        *m = nullptr;
    }
    for (auto* v : {&aRow, &aBlock, &aBlockRow, &aBlockCol, &cBlock, &cBlockRow, &cBlockCol, &blockSizes})
        releaseList(*v);
    for (auto* v : {&aValue, &cValue, &linearLower, &linearUpper}) releaseList(*v);
}

}  // namespace Tarvo
