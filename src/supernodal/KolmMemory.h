#pragma once
// Owning arrays of the Kolm solver. The solver reports a failed allocation as a status
// code in its info records instead of throwing, so its arrays allocate without throwing,
// carry any lower index bound (most are 1-based, per-thread arrays are 0-based) and count
// their allocations against a failure-injection hook that tests use to reach every
// allocation-failure path.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace Tarvo::Kolm {

// The status a failed allocation reports (`stat` of the info records).
inline constexpr int32_t kAllocFailed = 12;

// Makes the k-th allocation from now fail (k = 1: the next one), and with `persistent` every
// allocation after it too, as when memory is exhausted; k <= 0 switches the injection off.
// Counts every thread's allocations; meant for tests.
void injectAllocationFailure(int64_t k, bool persistent = false);

namespace detail {
extern std::atomic<int64_t> allocationCountdown;
extern std::atomic<bool> persistentFailure;  // the countdown's failure lasts
extern std::atomic<bool> exhausted;          // a persistent failure has begun
// True when this allocation is the injected failure.
inline bool injectedFailure() {
    if (exhausted.load(std::memory_order_relaxed)) return true;
    int64_t c = allocationCountdown.load(std::memory_order_relaxed);
    while (c > 0) {
        if (allocationCountdown.compare_exchange_weak(c, c - 1, std::memory_order_relaxed)) {
            if (c != 1) return false;
            if (persistentFailure.load(std::memory_order_relaxed)) exhausted.store(true, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}
// Raw storage of `bytes` bytes aligned to 64, or null.
void* allocateBytes(size_t bytes);
void releaseBytes(void* p);
}  // namespace detail

// An owning array with index range lo..hi. Elements of trivial types are left
// uninitialised (the callers set what they read); others are default-constructed.
template <class T>
class KArray {
public:
    KArray() = default;
    ~KArray() { release(); }
    KArray(const KArray&) = delete;
    KArray& operator=(const KArray&) = delete;
    KArray(KArray&& o) noexcept { swap(o); }
    KArray& operator=(KArray&& o) noexcept {
        if (this != &o) {
            release();
            swap(o);
        }
        return *this;
    }

    // Releases what the array holds and allocates the range lo..hi (empty when hi < lo).
    // Returns 0, or kAllocFailed with the array left unallocated.
    int32_t allocate(int64_t lo, int64_t hi) {
        release();
        const int64_t count = hi >= lo ? hi - lo + 1 : 0;
        if (detail::injectedFailure()) return kAllocFailed;
        if (uint64_t(count) > std::numeric_limits<size_t>::max() / 2 / sizeof(T))
            return kAllocFailed;
        void* p = detail::allocateBytes(size_t(count ? count : 1) * sizeof(T));
        if (!p) return kAllocFailed;
        data_ = static_cast<T*>(p);
        if constexpr (!std::is_trivially_default_constructible_v<T>)
            for (int64_t i = 0; i < count; ++i) new (data_ + i) T();
        lo_ = lo;
        count_ = count;
        return 0;
    }
    // 1-based: entries 1..n.
    int32_t allocate(int64_t n) { return allocate(1, n); }
    // Allocates and sets every entry to `value`.
    int32_t allocateFilled(int64_t lo, int64_t hi, const T& value) {
        const int32_t st = allocate(lo, hi);
        if (st == 0)
            for (int64_t i = 0; i < count_; ++i) data_[i] = value;
        return st;
    }

    void release() {
        if (!data_) return;
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int64_t i = 0; i < count_; ++i) data_[i].~T();
        detail::releaseBytes(data_);
        data_ = nullptr;
        count_ = 0;
        lo_ = 1;
    }

    bool allocated() const { return data_ != nullptr; }
    int64_t size() const { return count_; }
    int64_t lo() const { return lo_; }
    int64_t hi() const { return lo_ + count_ - 1; }
    T& operator[](int64_t i) { return data_[i - lo_]; }
    const T& operator[](int64_t i) const { return data_[i - lo_]; }
    // Address of entry i (i may be hi + 1, one past the end).
    T* at(int64_t i) { return data_ + (i - lo_); }
    const T* at(int64_t i) const { return data_ + (i - lo_); }
    T* data() { return data_; }
    const T* data() const { return data_; }

    void swap(KArray& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(lo_, o.lo_);
        std::swap(count_, o.count_);
    }

private:
    T* data_ = nullptr;
    int64_t lo_ = 1;
    int64_t count_ = 0;
};

// A view of a caller's array with 1-based indexing: a[1] is the first entry.
template <class T>
struct Arr1 {
    T* p = nullptr;
    Arr1() = default;
    Arr1(T* first) : p(first) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Arr1(Arr1<U> other) : p(other.p) {}
    T& operator[](int64_t i) const { return p[i - 1]; }
    T* at(int64_t i) const { return p + (i - 1); }
    explicit operator bool() const { return p != nullptr; }
};

}  // namespace Tarvo::Kolm
