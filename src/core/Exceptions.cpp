#include "core/Exceptions.h"

#include <cstdio>
#include <new>

namespace Tarvo {

bool endsTheRun(const SolverBaseException& failure) {
    return dynamic_cast<const CtrlCException*>(&failure) || dynamic_cast<const TimeLimitException*>(&failure) ||
           dynamic_cast<const IterationLimitException*>(&failure) ||
           dynamic_cast<const NodeLimitException*>(&failure) ||
           dynamic_cast<const StallingNodeLimitException*>(&failure) ||
           dynamic_cast<const ConOptimizationTeminationException*>(&failure) ||
           dynamic_cast<const ConCrossoverTeminationException*>(&failure);
}

void raiseFromFatalError(const TvxFatalError& fatal) {
    const int c = fatal.code();
    if (c == -2) throw NoMemoryException();
    const int sub = c < -10000 ? -c - 10000 : -c;
    char text[64];
    snprintf(text, sizeof text, "IPS general error: code <%d>.\n", c);
    throw InteriorNumericalException(sub, text);
}

void throwAsSolverFailure() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throw NoMemoryException();
    } catch (...) {
        throw ErrorException();
    }
}

TvxResult currentExceptionCode(TvxResult defaultCode) {
    try {
        throw;
    } catch (const SolverBaseException& e) {
        return e.resultCode();
    } catch (const TvxFatalError& e) {
        if (e.code() == -2) return -2;
        const int sub = e.code() < -10000 ? -e.code() - 10000 : -e.code();
        return -20000 - sub;
    } catch (const std::bad_alloc&) {
        return -2;
    } catch (...) {
        return defaultCode;
    }
}

}  // namespace Tarvo
