#pragma once
// An allocator whose value-initialising construction (resize, the count constructor) leaves
// trivial numbers uninitialised.
#include <memory>
#include <utility>

namespace Tarvo {

// For arrays that are written before they are read: a large one should not pay for writing
// (and faulting in) its numbers once more up front, nor for room it never grows into.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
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
