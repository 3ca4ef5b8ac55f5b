#include "core/AbandonableCall.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

}  // namespace

bool runAbandonable(std::function<void()> work, const std::function<bool()>& stop) {
    if (stop()) return false;
    auto handover = std::make_shared<Handover>();
    handover->work = std::move(work);
    try {
        std::thread([handover] {
            handover->work();
            handover->work = nullptr;  // what the work holds goes now, not with the caller's copy
            const std::lock_guard<std::mutex> lock(handover->mutex);
            handover->done = true;
            handover->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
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
