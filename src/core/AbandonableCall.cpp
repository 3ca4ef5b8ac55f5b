#include "core/AbandonableCall.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace Tarvo {
namespace {

// What the caller and the thread share: it lives as long as either holds it.
struct Handover {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

std::atomic<int> injectedStartFailures{0};

// Throws as a refused thread creation does while injected failures remain.
void failInjectedStart() {
    int left = injectedStartFailures.load(std::memory_order_relaxed);
    while (left > 0)
        if (injectedStartFailures.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Starts the thread that runs the handover's work; false when no thread could be had.
bool startWorker(const std::shared_ptr<Handover>& handover) {
    try {
        failInjectedStart();
        std::thread([handover] {
            handover->work();
            handover->work = nullptr;  // what the work holds goes now, not with the caller's copy
            const std::lock_guard<std::mutex> lock(handover->mutex);
            handover->done = true;
            handover->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

void injectThreadStartFailures(int count) { injectedStartFailures.store(count > 0 ? count : 0); }

bool runAbandonable(std::function<void()> work, const std::function<bool()>& stop) {
    if (stop()) return false;
    std::shared_ptr<Handover> handover;
    try {
        handover = std::make_shared<Handover>();
    } catch (const std::bad_alloc&) {
        work();
        return true;
    }
    handover->work = std::move(work);
    if (!startWorker(handover)) {
        handover->work();
        return true;
    }
    std::unique_lock<std::mutex> lock(handover->mutex);
    while (!handover->done) {
        if (stop()) return false;
        handover->finished.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace Tarvo
