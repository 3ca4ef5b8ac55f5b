#pragma once
// Giving large working storage back to the system on a thread of its own: a run that a stop
// request ends returns at once rather than after the page releases of gigabytes of arrays.
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace Tarvo {

// Destroys `owned` (moved from) on a detached thread; inline when no thread can start.
template <class T>
void releaseInBackground(T&& owned) {
    auto drop = [held = std::move(owned)]() mutable { [[maybe_unused]] auto gone = std::move(held); };
    try {
        std::thread(std::move(drop)).detach();
    } catch (const std::system_error&) {
    }
}

// While an exception leaves the scope (a stop request, say), the guarded owner (a unique_ptr
// or a vector) is released in the background; otherwise nothing happens.
template <class T>
class ReleaseOnUnwind {
public:
    explicit ReleaseOnUnwind(T& owned) : owned_(owned), depth_(std::uncaught_exceptions()) {}
    ~ReleaseOnUnwind() {
        if (std::uncaught_exceptions() > depth_) releaseInBackground(std::move(owned_));
    }
    ReleaseOnUnwind(const ReleaseOnUnwind&) = delete;
    ReleaseOnUnwind& operator=(const ReleaseOnUnwind&) = delete;

private:
    T& owned_;
    int depth_;
};

}  // namespace Tarvo
