#pragma once
// An allocator whose value-initialising construction (resize, the count constructor) leaves
// trivial numbers uninitialised.
#include <cstddef>
#include <memory>
#include <utility>

#include "core/platform/Platform.h"

namespace Tarvo {

// For arrays that are written before they are read: a large one should not pay for writing
// (and faulting in) its numbers once more up front, nor for room it never grows into. A block
// of tens of megabytes is asked to be backed by huge pages, so that its first touch costs a
// fault per 2 MiB instead of one per 4 KiB.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        T* block = std::allocator<T>::allocate(n);
        platform::adviseLargePages(block, n * sizeof(T));
        return block;
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace Tarvo
