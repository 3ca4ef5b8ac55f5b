#pragma once
// Creation, destruction and failure conventions of the interior-point framework.
//
// Objects are created by factory functions that take the out pointer first and return a
// status: 0 on success, -2 when the object's storage cannot be obtained, the code of a
// caught TvxFatalError, the value of a thrown TvxResult, or -1 for any other exception.
// Objects live in aligned storage and are destroyed by running the destructor and releasing
// the storage. Internal faults raise TvxFatalError with an empty message, the source unit
// (a fixed path under "src/Ips/") and the line.
#include <memory>
#include <new>
#include <utility>

#include "core/Exceptions.h"
#include "core/ResultCodes.h"
#include "ipm/algebra/TvxBlas.h"

namespace Tarvo {

[[noreturn]] inline void ipsFatal(const char* unit, int line, int code = -1) {
    throw TvxFatalError("", unit, line, code);
}
// Raises the framework's fatal error for this line of the given unit.
#define TVX_IPS_FATAL(unit, code) ::Tarvo::ipsFatal((unit), __LINE__, (code))

// Runs body (returning an int status) and turns what it raises into a status.
template <class Body>
int ipsStatusOf(Body&& body) noexcept {
    try {
        return body();
    } catch (const TvxFatalError& e) {
        return e.code();
    } catch (TvxResult code) {
        return code;
    } catch (const std::bad_alloc&) {
        return -2;  // memory exhaustion: the framework's own code for it
    } catch (...) {
        return -1;
    }
}

// Constructs a T in aligned storage; *out is null unless the status is 0.
template <class T, class... Args>
int createObject(T** out, Args&&... args) {
    *out = nullptr;
    void* storage = ipsAlignedAlloc(sizeof(T));
    if (!storage) return -2;
    T* object = nullptr;
    const int status = ipsStatusOf([&] {
        object = new (storage) T(std::forward<Args>(args)...);
        return 0;
    });
    if (status != 0) {
        ipsAlignedFree(storage);
        return status;
    }
    *out = object;
    return 0;
}

// Runs the destructor of *object, releases its storage and nulls the pointer; null does
// nothing.
template <class T>
void destroyAndFreeObject(T** object) {
    if (!*object) return;
    (*object)->~T();
    ipsAlignedFree(*object);
    *object = nullptr;
}

// Owner of an object in aligned storage.
struct AlignedObjectDeleter {
    template <class T>
    void operator()(T* object) const {
        destroyAndFreeObject(&object);
    }
};
template <class T>
using AlignedPtr = std::unique_ptr<T, AlignedObjectDeleter>;

// Owner of an aligned array.
struct AlignedArrayDeleter {
    void operator()(void* p) const { ipsAlignedFree(p); }
};
template <class T>
using AlignedArray = std::unique_ptr<T[], AlignedArrayDeleter>;

// An owned array of count elements; TvxFatalError -2 of the unit when memory is short.
template <class T>
AlignedArray<T> allocArrayOrFail(int64_t count, const char* unit, int line) {
    T* p = ipsAllocArray<T>(count);
    if (!p) ipsFatal(unit, line, -2);
    return AlignedArray<T>(p);
}

}  // namespace Tarvo
