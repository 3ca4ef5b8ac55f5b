// The repeated-structure test of the presolve stages: do many columns or rows look alike?
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <array>
#include <random>
#include <vector>

#include "core/Prefetch.h"
#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "core/UninitializedAllocator.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr uint32_t kSignatureSeed = 666;
constexpr double kZeroSignature = 1e-12;
constexpr int kPropagationSteps = 10;
constexpr double kDistinctShare = 0.7;

// Ten draws in [0.1, 1.1]: weights of infinite/finite lower bound (0, 1), upper bound (2, 3),
// cost (4), infinite/finite row sides (5 to 8); the tenth is drawn and not used.
std::array<double, 10> drawWeights(std::mt19937& generator) {
    std::array<double, 10> r{};
    for (double& value : r) value = double(generator()) / 4294967295.0 + 0.1;
    return r;
}

double columnSignature(const ProblemData& p, int32_t j, const std::array<double, 10>& r) {
    return r[4] * p.objective()[j] + (p.hasFiniteLower(j) ? r[1] * p.lower()[j] : r[0]) +
           (p.hasFiniteUpper(j) ? r[3] * p.upper()[j] : r[2]);
}

double rowSignature(const ProblemData& p, int32_t i, const std::array<double, 10>& r) {
    const int32_t k = p.numColumns() + i;
    return (p.hasFiniteLower(k) ? r[6] * p.lower()[k] : r[5]) + (p.hasFiniteUpper(k) ? r[8] * p.upper()[k] : r[7]);
}

// A value near zero takes the new signature; any other adds it.
double combine(double value, double signature) {
    return std::fabs(value) < kZeroSignature ? signature : value + signature;
}

// Divides by the scale unless it is zero: an all-nonpositive vector stays as it is.
void divideBy(double* values, int64_t count, double scale) {
    if (scale <= 0.0) return;
    for (int64_t k = 0; k < count; ++k) values[k] /= scale;
}

// Folds the bytes of an array into a running digest: four lanes of eight bytes each step (so
// the multiplications overlap), the tail zero-padded, the lanes and the length folded last.
uint64_t foldBytes(uint64_t digest, const void* data, size_t bytes) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    auto mix = [](uint64_t lane, uint64_t word) {
        lane = (lane ^ word) * kMultiplier;
        return lane ^ (lane >> 29);
    };
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t lanes[4] = {digest, digest + 1, digest + 2, digest + 3};
    const size_t whole = bytes / 32 * 32;
    for (size_t k = 0; k < whole; k += 32) {
        uint64_t words[4];
        std::memcpy(words, p + k, 32);
        for (int l = 0; l < 4; ++l) lanes[l] = mix(lanes[l], words[l]);
    }
    if (whole < bytes) {
        uint64_t words[4] = {0, 0, 0, 0};
        std::memcpy(words, p + whole, bytes - whole);
        for (int l = 0; l < 4; ++l) lanes[l] = mix(lanes[l], words[l]);
    }
    for (int l = 0; l < 4; ++l) digest = mix(digest, lanes[l]);
    return mix(digest, bytes);
}

template <class T>
uint64_t foldArray(uint64_t digest, const std::vector<T>& values) {
    return foldBytes(digest, values.data(), values.size() * sizeof(T));
}

}  // namespace

// The kept answer (-1 none) with the digest of its data, and the digest being worked out.
struct RepeatedStructureCell {
    std::mutex mutex;
    std::condition_variable ready;
    uint64_t digest = 0;
    int8_t answer = -1;
    bool working = false;
    uint64_t workingDigest = 0;
};

std::shared_ptr<RepeatedStructureCell> newRepeatedStructureCell() { return std::make_shared<RepeatedStructureCell>(); }

namespace {

// One matrix entry of a band: its column, its row and its value.
struct BandEntry {
    int32_t column;
    int32_t row;
    double value;
};
// Every place is written before the walks read it: the copy is not zero-filled first.
using BandEntries = std::vector<BandEntry, UninitializedAllocator<BandEntry>>;

// Entries of the walk by columns whose row lies outside the last four blocks of eight rows
// the walk met: the accesses of that walk that wait for memory on a large model. Rows met in
// order (a column of consecutive rows, a dense column) and a dense row stay among them.
int64_t countScatteredEntries(const ProblemData& problem) {
    const int32_t n = problem.numColumns();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    int32_t recent[4] = {-1, -1, -1, -1};
    int next = 0;
    int64_t scattered = 0;
    for (int32_t k = n > 0 ? starts[0] : 0; k < (n > 0 ? starts[n] : 0); ++k) {
        const int32_t block = rows[k] >> 3;
        if (block == recent[0] || block == recent[1] || block == recent[2] || block == recent[3]) continue;
        ++scattered;
        recent[next] = block;
        next = (next + 1) & 3;
    }
    return scattered;
}

// The matrix entries grouped in bands of `bandRows` consecutive rows, band after band, each
// band's entries in column order. None when some column's rows fall back to an earlier band
// (the bands would change the order in which the column's terms are summed) or leave [0, m),
// and none when fewer than a third of the entries are scattered (countScatteredEntries): the
// walk by columns then meets its rows mostly in order, and the bands' copy, streamed at 16
// bytes an entry instead of 12, costs more than it saves.
BandEntries groupEntries(const ProblemData& problem, int32_t bandRows) {
    const int32_t n = problem.numColumns();
    const int32_t m = problem.numRows();
    const int32_t* columnStarts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    const int32_t bands = int32_t((int64_t(m) + bandRows - 1) / bandRows);
    std::vector<int64_t> fill(size_t(bands) + 1, 0);
    for (int32_t j = 0; j < n; ++j) {
        int32_t previous = 0;
        for (int32_t k = columnStarts[j]; k < columnStarts[j + 1]; ++k) {
            if (uint32_t(rows[k]) >= uint32_t(m)) return {};
            const int32_t band = rows[k] / bandRows;
            if (band < previous) return {};
            previous = band;
            ++fill[size_t(band) + 1];
        }
    }
    for (int32_t b = 0; b < bands; ++b) fill[size_t(b) + 1] += fill[size_t(b)];
    if (3 * countScatteredEntries(problem) < fill[size_t(bands)]) return {};
    const size_t total = size_t(fill[size_t(bands)]);
    BandEntries entries(total);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = columnStarts[j]; k < columnStarts[j + 1]; ++k)
            entries[size_t(fill[size_t(rows[k] / bandRows)]++)] = BandEntry{j, rows[k], values[k]};
    return entries;
}

// The bands, or none when their copy of the matrix finds no memory.
BandEntries groupInRowBands(const ProblemData& problem, int32_t bandRows) {
    try {
        return groupEntries(problem, bandRows);
    } catch (const std::bad_alloc&) {
        return {};  // the walk by columns needs no copy
    }
}

// Rows of a band: its part of the row signatures (1 MB) stays in a core's cache while the
// band's entries stream past.
constexpr int32_t kSignatureBandRows = 1 << 17;

void scaleToLargest(double* values, int64_t count, double& scale) {
    for (int64_t k = 0; k < count; ++k) scale = std::max(scale, values[k]);
    divideBy(values, count, scale);
}

}  // namespace

void propagateSignatures(double* x, double* y, const ProblemData& problem) {
    propagateSignatures(x, y, problem, kSignatureBandRows);
}

void propagateSignatures(double* x, double* y, const ProblemData& problem, int32_t bandRows) {
    const int32_t n = problem.numColumns();
    const int32_t m = problem.numRows();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    const int32_t last = n > 0 ? starts[n] : 0;
    const BandEntries bands =
        m > bandRows ? groupInRowBands(problem, std::max(bandRows, 1)) : BandEntries{};
    const bool banded = !bands.empty();
    for (int step = 0; step < kPropagationSteps; ++step) {
        RunStop::poll();  // each step walks the whole matrix twice
        double scale = 0.0;
        scaleToLargest(x, n, scale);
        std::fill(y, y + m, 0.0);
        if (banded) {
            // Row i's terms arrive in column order, as in the walk by columns below.
            for (const BandEntry& e : bands) y[e.row] += e.value * x[e.column];
        } else {
            for (int32_t j = 0; j < n; ++j)
                for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
                    prefetchIndexed(y, rows, k, last, m);
                    y[rows[k]] += values[k] * x[j];
                }
        }
        scaleToLargest(y, m, scale);
        if (banded) {
            // Column j's terms arrive band after band, rows ascending: the order of its sum below.
            std::fill(x, x + n, 0.0);
            for (const BandEntry& e : bands) x[e.column] += e.value * y[e.row];
        } else {
            for (int32_t j = 0; j < n; ++j) {
                double sum = 0.0;
                for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
                    prefetchIndexed(y, rows, k, last, m);
                    sum += values[k] * y[rows[k]];
                }
                x[j] = sum;
            }
        }
    }
}

int64_t countDistinctKeys(const double* values, int64_t count) {
    std::vector<uint32_t> keys(size_t(std::max<int64_t>(count, 0)));
    for (int64_t k = 0; k < count; ++k) {
        uint64_t bits = 0;
        std::memcpy(&bits, &values[k], sizeof bits);
        keys[k] = std::fabs(values[k]) < kZeroSignature ? 0u : uint32_t(bits >> 8);
    }
    std::vector<uint32_t> scratch;
    radixSortKeys(keys.data(), keys.data() + keys.size(), scratch);
    return std::unique(keys.begin(), keys.end()) - keys.begin();
}

bool ProblemData::hasRepeatedStructure() const {
    // Everything the answer reads: sizes, bounds, costs and the matrix.
    const int64_t sizes[3] = {numColumns_, numRows_, numNonzeros_};
    uint64_t digest = foldBytes(0x6A09E667F3BCC909ull, sizes, sizeof sizes);
    for (const std::vector<double>* a : {&lower_, &upper_, &objective_, &values_.get()}) digest = foldArray(digest, *a);
    for (const std::vector<int32_t>* a : {&rowIndices_.get(), &columnStarts_.get()}) digest = foldArray(digest, *a);
    RepeatedStructureCell& cell = *repeatedCell_;
    std::unique_lock<std::mutex> lock(cell.mutex);
    cell.ready.wait(lock, [&] { return !(cell.working && cell.workingDigest == digest); });
    if (cell.answer >= 0 && cell.digest == digest) return cell.answer == 1;
    // Another copy may be at other data; this one then works alone and keeps the last answer.
    const bool announced = !cell.working;
    if (announced) cell.working = true, cell.workingDigest = digest;
    lock.unlock();
    auto finish = [&](int8_t answer) {
        lock.lock();
        if (answer >= 0) cell.digest = digest, cell.answer = answer;
        if (announced) cell.working = false;
        lock.unlock();
        cell.ready.notify_all();
    };
    bool answer = false;
    try {
        answer = findRepeatedStructure();
    } catch (...) {
        finish(-1);  // a waiting copy works it out itself (and meets the same stop request)
        throw;
    }
    finish(answer ? 1 : 0);
    return answer;
}

bool ProblemData::findRepeatedStructure() const {
    const int32_t n = numColumns();
    const int32_t m = numRows();
    std::vector<double> work(size_t(n) + size_t(m), 0.0);
    double* x = work.data();
    double* y = x + n;
    std::mt19937 generator(kSignatureSeed);

    const std::array<double, 10> first = drawWeights(generator);
    for (int32_t j = 0; j < n; ++j) x[j] = columnSignature(*this, j, first);
    propagateSignatures(x, y, *this);

    const std::array<double, 10> second = drawWeights(generator);
    for (int32_t j = 0; j < n; ++j) x[j] = combine(x[j], columnSignature(*this, j, second));
    for (int32_t i = 0; i < m; ++i) y[i] = combine(y[i], rowSignature(*this, i, second));

    RunStop::poll();
    const double distinctColumns = double(countDistinctKeys(x, n));
    RunStop::poll();
    const double distinctRows = double(countDistinctKeys(y, m));
    return distinctColumns / (n + 1.0) < kDistinctShare || distinctRows / (m + 1.0) < kDistinctShare;
}

}  // namespace Tarvo
