#pragma once
// An array that copies of one owner share until one of them writes to it.
#include <atomic>
#include <memory>
#include <vector>

namespace Tarvo {

// Copying a SharedArray shares the elements; edit() gives the caller elements of its own
// first (a copy unless it is the only holder). Holders may live in different threads: a
// shared array is only read, and the holder count is atomic. Pointers from data() taken
// before an edit keep showing the elements as they were.
template <class T>
class SharedArray {
public:
    SharedArray() : elements_(std::make_shared<std::vector<T>>()) {}
    explicit SharedArray(std::vector<T>&& elements)
        : elements_(std::make_shared<std::vector<T>>(std::move(elements))) {}

    const std::vector<T>& get() const { return *elements_; }
    const T* data() const { return elements_->data(); }
    size_t size() const { return elements_->size(); }
    // Names these elements without holding them: equal (by owner) for the arrays sharing
    // them, and for no array after an edit took a copy of its own.
    std::weak_ptr<const void> identity() const { return elements_; }

    // The elements for writing, held by this array alone.
    T* edit() {
        if (elements_.use_count() == 1) {
            // The other holders may have let go in other threads: their reads come first.
            std::atomic_thread_fence(std::memory_order_acquire);
        } else {
            elements_ = std::make_shared<std::vector<T>>(*elements_);
        }
        return elements_->data();
    }

private:
    std::shared_ptr<std::vector<T>> elements_;
};

}  // namespace Tarvo
