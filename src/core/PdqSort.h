#pragma once
// Pattern-defeating quicksort of 16-byte key/payload records, with a stable merge sort
// as the fallback for inputs that keep producing bad partitions. Records are any type
// with a `key` member; keys are compared with the given less-than only.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Tarvo::pdq {

constexpr std::ptrdiff_t kInsertionSortBelow = 24;
constexpr std::ptrdiff_t kNintherAbove = 128;
constexpr int kPartialInsertionLimit = 8;
constexpr std::ptrdiff_t kMergeInsertionBelow = 33;
constexpr std::ptrdiff_t kMergeRun = 32;
constexpr std::ptrdiff_t kMergeStackBuffer = 256;

// floor(log2 n) for n >= 1; the initial allowance of bad partitions.
inline int floorLog2(std::ptrdiff_t n) {
    return n <= 1 ? 0 : static_cast<int>(std::bit_width(static_cast<std::size_t>(n))) - 1;
}

template <class Rec, class Less>
inline bool keyLess(const Rec& a, const Rec& b, Less& less) {
    return less(a.key, b.key);
}

// Moves *cur left past every greater record; returns how many places it moved. Without
// `Guarded` a record not greater than any other must stand before `begin`.
template <bool Guarded, class Rec, class Less>
std::ptrdiff_t siftLeft(Rec* begin, Rec* cur, Less& less) {
    if (!keyLess(*cur, *(cur - 1), less)) return 0;
    Rec tmp = *cur;
    Rec* sift = cur;
    do {
        *sift = *(sift - 1);
        --sift;
    } while ((!Guarded || sift != begin) && keyLess(tmp, *(sift - 1), less));
    *sift = tmp;
    return cur - sift;
}

template <class Rec, class Less>
void insertionSort(Rec* begin, Rec* end, Less& less) {
    if (begin == end) return;
    for (Rec* cur = begin + 1; cur != end; ++cur) siftLeft<true>(begin, cur, less);
}

// Insertion sort that relies on a record before `begin` that is not greater than any
// record of the range, so the inner loop needs no bound check.
template <class Rec, class Less>
void unguardedInsertionSort(Rec* begin, Rec* end, Less& less) {
    if (begin == end) return;
    for (Rec* cur = begin + 1; cur != end; ++cur) siftLeft<false>(begin, cur, less);
}

// Insertion sort that gives up after kPartialInsertionLimit element moves; returns
// whether the range is sorted.
template <class Rec, class Less>
bool partialInsertionSort(Rec* begin, Rec* end, Less& less) {
    if (begin == end) return true;
    std::ptrdiff_t moves = 0;
    for (Rec* cur = begin + 1; cur != end; ++cur) {
        moves += siftLeft<true>(begin, cur, less);
        if (moves > kPartialInsertionLimit) return false;
    }
    return true;
}

template <class Rec, class Less>
inline void sort2(Rec* a, Rec* b, Less& less) {
    if (keyLess(*b, *a, less)) std::swap(*a, *b);
}

template <class Rec, class Less>
inline void sort3(Rec* a, Rec* b, Rec* c, Less& less) {
    sort2(a, b, less);
    sort2(b, c, less);
    sort2(a, b, less);
}

// Partitions around the pivot at *begin; elements less than the pivot go left. Returns
// the pivot's final position and whether the range was already partitioned (no swap).
template <class Rec, class Less>
std::pair<Rec*, bool> partitionRight(Rec* begin, Rec* end, Less& less) {
    Rec pivot = *begin;
    Rec* first = begin;
    Rec* last = end;
    // The median-of-three guarantees an element >= pivot exists on the right.
    while (keyLess(*++first, pivot, less)) {
    }
    if (first - 1 == begin) {
        while (first < last && !keyLess(*--last, pivot, less)) {
        }
    } else {
        while (!keyLess(*--last, pivot, less)) {
        }
    }
    bool alreadyPartitioned = first >= last;
    while (first < last) {
        std::swap(*first, *last);
        while (keyLess(*++first, pivot, less)) {
        }
        while (!keyLess(*--last, pivot, less)) {
        }
    }
    Rec* pivotPos = first - 1;
    *begin = *pivotPos;
    *pivotPos = pivot;
    return {pivotPos, alreadyPartitioned};
}

// Puts every element equal to the pivot at *begin on the left; returns the pivot's
// final position (everything after it is greater).
template <class Rec, class Less>
Rec* partitionLeft(Rec* begin, Rec* end, Less& less) {
    Rec pivot = *begin;
    Rec* first = begin;
    Rec* last = end;
    while (keyLess(pivot, *--last, less)) {
    }
    if (last + 1 == end) {
        while (first < last && !keyLess(pivot, *++first, less)) {
        }
    } else {
        while (!keyLess(pivot, *++first, less)) {
        }
    }
    while (first < last) {
        std::swap(*first, *last);
        while (keyLess(pivot, *--last, less)) {
        }
        while (!keyLess(pivot, *++first, less)) {
        }
    }
    Rec* pivotPos = last;
    *begin = *pivotPos;
    *pivotPos = pivot;
    return pivotPos;
}

// Merges the sorted runs [begin, middle) and [middle, end) stably, with a buffer of
// `bufferSize` records; when the smaller run does not fit, the longer run is split and
// the pieces rotated into place.
template <class Rec, class Less>
void mergeRuns(Rec* begin, Rec* middle, Rec* end, Rec* buffer, std::ptrdiff_t bufferSize,
               Less& less) {
    std::ptrdiff_t len1 = middle - begin;
    std::ptrdiff_t len2 = end - middle;
    if (len1 == 0 || len2 == 0) return;
    if (!keyLess(*middle, *(middle - 1), less)) return;  // already in order
    if (len1 <= len2 && len1 <= bufferSize) {
        Rec* bufEnd = std::copy(begin, middle, buffer);
        Rec* a = buffer;
        Rec* b = middle;
        Rec* out = begin;
        while (a != bufEnd && b != end) {
            if (keyLess(*b, *a, less))
                *out++ = *b++;
            else
                *out++ = *a++;
        }
        std::copy(a, bufEnd, out);
        return;
    }
    if (len2 < len1 && len2 <= bufferSize) {
        Rec* bufEnd = std::copy(middle, end, buffer);
        Rec* a = middle;   // one past the left run
        Rec* b = bufEnd;   // one past the buffered right run
        Rec* out = end;
        while (a != begin && b != buffer) {
            if (keyLess(*(b - 1), *(a - 1), less))
                *--out = *--a;
            else
                *--out = *--b;
        }
        std::copy_backward(buffer, b, out);
        return;
    }
    Rec* cut1;
    Rec* cut2;
    if (len1 > len2) {
        cut1 = begin + len1 / 2;
        cut2 = std::lower_bound(middle, end, *cut1,
                                [&](const Rec& x, const Rec& y) { return keyLess(x, y, less); });
    } else {
        cut2 = middle + len2 / 2;
        cut1 = std::upper_bound(begin, middle, *cut2,
                                [&](const Rec& x, const Rec& y) { return keyLess(x, y, less); });
    }
    Rec* newMiddle = std::rotate(cut1, middle, cut2);
    mergeRuns(begin, cut1, newMiddle, buffer, bufferSize, less);
    mergeRuns(newMiddle, cut2, end, buffer, bufferSize, less);
}

// Stable merge sort: insertion sort for short ranges, otherwise runs of kMergeRun
// records merged bottom-up with a buffer of up to half the range (a stack buffer of
// kMergeStackBuffer records when allocation fails).
template <class Rec, class Less>
void stableMergeSort(Rec* begin, Rec* end, Less less) {
    std::ptrdiff_t n = end - begin;
    if (n < kMergeInsertionBelow) {
        insertionSort(begin, end, less);
        return;
    }
    for (Rec* run = begin; run < end; run += kMergeRun)
        insertionSort(run, std::min(run + kMergeRun, end), less);

    Rec stackBuffer[kMergeStackBuffer];
    Rec* buffer = stackBuffer;
    Rec* heapBuffer = nullptr;
    std::ptrdiff_t bufferSize = (n + 1) / 2;
    while (bufferSize > kMergeStackBuffer) {
        heapBuffer = new (std::nothrow) Rec[static_cast<std::size_t>(bufferSize)];
        if (heapBuffer) break;
        bufferSize /= 2;
    }
    if (heapBuffer)
        buffer = heapBuffer;
    else
        bufferSize = std::min(bufferSize, kMergeStackBuffer);

    for (std::ptrdiff_t width = kMergeRun; width < n; width *= 2) {
        for (std::ptrdiff_t lo = 0; lo + width < n; lo += 2 * width) {
            Rec* mid = begin + lo + width;
            Rec* hi = begin + std::min(lo + 2 * width, n);
            mergeRuns(begin + lo, mid, hi, buffer, bufferSize, less);
        }
    }
    delete[] heapBuffer;
}

template <class Rec, class Less>
void pdqsortLoop(Rec* begin, Rec* end, Less& less, int badAllowed, bool leftmost) {
    while (true) {
        std::ptrdiff_t size = end - begin;
        if (size < kInsertionSortBelow) {
            if (leftmost)
                insertionSort(begin, end, less);
            else
                unguardedInsertionSort(begin, end, less);
            return;
        }

        std::ptrdiff_t half = size / 2;
        if (size > kNintherAbove) {
            sort3(begin, begin + half, end - 1, less);
            sort3(begin + 1, begin + (half - 1), end - 2, less);
            sort3(begin + 2, begin + (half + 1), end - 3, less);
            sort3(begin + (half - 1), begin + half, begin + (half + 1), less);
            std::swap(*begin, *(begin + half));
        } else {
            sort3(begin + half, begin, end - 1, less);
        }

        // Equal to the element before the range: gather equal keys on the left.
        if (!leftmost && !keyLess(*(begin - 1), *begin, less)) {
            begin = partitionLeft(begin, end, less) + 1;
            continue;
        }

        auto [pivotPos, alreadyPartitioned] = partitionRight(begin, end, less);
        std::ptrdiff_t leftSize = pivotPos - begin;
        std::ptrdiff_t rightSize = end - (pivotPos + 1);
        bool highlyUnbalanced = leftSize < size / 8 || rightSize < size / 8;

        if (highlyUnbalanced) {
            if (--badAllowed == 0) {
                stableMergeSort(begin, end, less);
                return;
            }
            if (leftSize >= kInsertionSortBelow) {
                std::swap(*begin, *(begin + leftSize / 4));
                std::swap(*(pivotPos - 1), *(pivotPos - leftSize / 4));
                if (leftSize > kNintherAbove) {
                    std::swap(*(begin + 1), *(begin + (leftSize / 4 + 1)));
                    std::swap(*(begin + 2), *(begin + (leftSize / 4 + 2)));
                    std::swap(*(pivotPos - 2), *(pivotPos - (leftSize / 4 + 1)));
                    std::swap(*(pivotPos - 3), *(pivotPos - (leftSize / 4 + 2)));
                }
            }
            if (rightSize >= kInsertionSortBelow) {
                std::swap(*(pivotPos + 1), *(pivotPos + (1 + rightSize / 4)));
                std::swap(*(end - 1), *(end - rightSize / 4));
                if (rightSize > kNintherAbove) {
                    std::swap(*(pivotPos + 2), *(pivotPos + (2 + rightSize / 4)));
                    std::swap(*(pivotPos + 3), *(pivotPos + (3 + rightSize / 4)));
                    std::swap(*(end - 2), *(end - (1 + rightSize / 4)));
                    std::swap(*(end - 3), *(end - (2 + rightSize / 4)));
                }
            }
        } else if (alreadyPartitioned && partialInsertionSort(begin, pivotPos, less) &&
                   partialInsertionSort(pivotPos + 1, end, less)) {
            return;
        }

        pdqsortLoop(begin, pivotPos, less, badAllowed, leftmost);
        begin = pivotPos + 1;
        leftmost = false;
    }
}

// Sorts [begin, end) by ascending key. `badAllowed` is the number of bad partitions
// tolerated before the merge-sort fallback (floor(log2 n) at the top call).
template <class Rec, class Less>
void pdqsort(Rec* begin, Rec* end, Less less, int badAllowed, bool leftmost) {
    if (end - begin < 2) return;
    pdqsortLoop(begin, end, less, badAllowed, leftmost);
}

template <class Rec, class Less>
void pdqsort(Rec* begin, Rec* end, Less less) {
    pdqsort(begin, end, less, floorLog2(end - begin), true);
}

}  // namespace Tarvo::pdq
