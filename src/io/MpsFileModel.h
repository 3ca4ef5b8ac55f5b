#pragma once
// In-memory form of one MPS file: linear model, names, integrality, quadratic objective and
// constraints, indicator constraints, special ordered sets and cones.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/CompressedSparseMatrix.h"
#include "model/ModelRecords.h"

namespace Tarvo {

class MpsCardReader;

// A column bound beyond this magnitude in a BOUNDS line reads as an infinite one (files write
// 1e30 and the like for infinity), so no finite column bound beyond it can be written.
constexpr double kMpsInfiniteBound = 1e25;

// Whether two names are equal. Names are mostly a few characters long: compared in place
// rather than through a library call.
inline bool sameMpsName(std::string_view a, std::string_view b) {
    const size_t n = b.size();
    if (a.size() != n) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n > 16) return std::memcmp(x, y, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// sameMpsName for names whose text has 16 readable characters (a std::string's buffer holds
// that many, its own or more): one shorter than that is compared two words at a time, the
// characters behind its end masked off.
inline bool sameMpsNamePadded(std::string_view a, std::string_view b) {
    const size_t n = b.size();
    if (a.size() != n) return false;
    if (n >= 16) return std::memcmp(a.data(), b.data(), n) == 0;
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + 8, 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + 8, 8);
    const uint64_t low = n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
    const uint64_t high = n > 8 ? (uint64_t(1) << (8 * (n - 8))) - 1 : 0;
    return (((a0 ^ b0) & low) | ((a1 ^ b1) & high)) == 0;
}

// Hashed index over a list of names; among equal names the first one wins. Files list their
// names mostly in order (bounds column by column), so a lookup first tries the name after the
// last one found.
class MpsNameIndex {
public:
    void build(const std::vector<std::string>& names);
    void clear();
    bool built() const { return names_ != nullptr; }
    // Whether some name occurs more than once.
    bool hasDuplicates() const { return duplicates_; }
    int32_t find(std::string_view name) const;
    // find for a name held in a string (its text padded as sameMpsNamePadded needs): a short
    // name is hashed and compared a word at a time. Same answer.
    int32_t findHeld(const std::string& name) const;

    // The look-up in steps, for callers that know their names some look-ups ahead: the hash
    // of a name, a prefetch of its first slot, then (the slot in cache) a prefetch of the name
    // that slot holds, and the look-up with the hash (of a name whose text is padded as for
    // findHeld). Same answer as find; no order hint.
    static uint64_t hashOf(std::string_view name);
    // hashOf for a name of fewer than kPaddedName characters at the front of a buffer of
    // kPaddedName readable characters (those behind the name are ignored).
    static constexpr size_t kPaddedName = 16;
    static uint64_t hashOfPadded(const char* text, size_t length) {
        uint64_t h = hashSeed(length), word;
        std::memcpy(&word, text, 8);
        if (length >= 8) {
            h = hashMix(h, word);
            if (length == 8) return hashFinish(h);
            std::memcpy(&word, text + 8, 8);
            length -= 8;
        } else if (length == 0) {
            return hashFinish(h);
        }
        return hashFinish(hashMix(h, word & (~uint64_t(0) >> (64 - 8 * length))));
    }
    void prefetchSlot(uint64_t hash) const { __builtin_prefetch(slots_.data() + (hash & mask_)); }
    void prefetchName(uint64_t hash) const {
        const int32_t index = names_ ? slots_[hash & mask_].index : -1;
        if (index >= 0) __builtin_prefetch(names_->data() + index);
    }
    int32_t findHashed(std::string_view name, uint64_t hash) const;

private:
    // Eight characters at a time (the last word filled with zeros), each word mixed in by a
    // multiplication and a fold of the high half into the low one, then a 64-bit finaliser: the
    // low bits index the table, and names that differ only in their last digits (R0001, R0002,
    // ...) must not cluster there.
    static uint64_t hashSeed(size_t length) { return 0x9e3779b97f4a7c15ull ^ length; }
    static uint64_t hashMix(uint64_t h, uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        return h ^ (h >> 32);
    }
    static uint64_t hashFinish(uint64_t h) {
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 33);
    }

    // The look-up of find (kPadded: of findHeld, the name's text padded).
    template <bool kPadded>
    int32_t lookUp(std::string_view name) const;
    // The look-up from the name's first slot on (the index built); kPadded: the name's text
    // is padded (the stored names are strings).
    template <bool kPadded>
    int32_t probe(std::string_view name, uint64_t hash) const;

    // A slot holds a name's index (or -1 when empty) and the upper half of its hash, so that
    // a probe compares names only when their hashes agree.
    struct Slot {
        int32_t index;
        uint32_t hash;
    };
    const std::vector<std::string>* names_ = nullptr;
    std::vector<Slot> slots_;  // open addressing over a power of two
    uint64_t mask_ = 0;
    bool duplicates_ = false;    // some name occurs twice (the order hint is then not used)
    mutable size_t next_ = 0;    // the index after the last name found
    // Whether the last look-up was answered by the order hint; while it is not, the hint is
    // tried only on every 16th look-up (where names come in no order, as rows in the
    // columns, trying it would only read another name).
    mutable bool hintHit_ = true;
    mutable uint32_t hintSkips_ = 0;
};

// Something a read did to the file's data that other readers do as well and that the user is
// told of: how often, and the first lines it happened in ("line N: ...").
struct MpsReadNotice {
    static constexpr size_t kListed = 5;
    int64_t count = 0;
    std::vector<std::string> lines;
    // Counts one more; describe() gives its line's text while the first few are listed.
    template <class Describe>
    void add(Describe&& describe) {
        if (count++ < int64_t(kListed)) lines.push_back(describe());
    }
    void clear() {
        count = 0;
        lines.clear();
    }
};

class MpsFileModel {
public:
    static constexpr int kRowNames = 0;
    static constexpr int kColumnNames = 1;

    MpsFileModel();
    ~MpsFileModel();
    MpsFileModel(const MpsFileModel&) = delete;
    MpsFileModel& operator=(const MpsFileModel&) = delete;

    // ArgumentOutOfRangeException below 1.02. Row senses are computed again under the new value.
    void setInfinity(double value);

    // Replaces all content by the given linear model. Integer flags use the integerType codes;
    // names are used where the vector and its entry are given (non-empty), otherwise rows are
    // named "R%7.7d" and columns "C%7.7d" by index.
    void loadProblem(const CompressedSparseMatrix& matrix, double infinity, const double* columnLower,
                     const double* columnUpper, const double* objective, const uint8_t* integerFlags,
                     const double* rowLower, const double* rowUpper,
                     const std::vector<std::string>* columnNames,
                     const std::vector<std::string>* rowNames);

    // Drops every array, name, matrix, set and the card reader.
    void clear();

    // Row or column name by index; null outside the valid range.
    const char* rowName(int32_t row) const;
    const char* columnName(int32_t column) const;
    bool isInteger(int32_t column) const;
    // One sense letter per row (N, E, L, G, R) under this model's infinity; computed on request.
    const std::string& rowSense();

    int32_t findName(const std::string& name, int which) const { return nameIndex[which].findHeld(name); }
    const MpsNameIndex& nameIndexOf(int which) const { return nameIndex[which]; }
    void buildNameIndex(int which) { nameIndex[which].build(names[which]); }
    void dropNameIndex(int which) { nameIndex[which].clear(); }

    int32_t numberQuadraticConstraints() const { return static_cast<int32_t>(quadraticRows.size()); }
    int32_t numberIndicators() const { return static_cast<int32_t>(indicators.size()); }
    int32_t numberSos() const { return static_cast<int32_t>(sosSets.size()); }
    int32_t numberCones() const { return static_cast<int32_t>(coneTypes.size()); }
    int32_t nameCount(int which) const { return static_cast<int32_t>(names[which].size()); }

    std::string problemName;
    uint8_t minimize = 1;
    std::string objectiveName, rhsName, rangeName, boundName;
    int32_t numberRows = 0;
    int32_t numberColumns = 0;
    int32_t numberElements = 0;
    std::unique_ptr<CompressedSparseMatrix> matrix;
    std::unique_ptr<CompressedSparseMatrix> quadraticObjective;
    std::vector<int32_t> quadraticRows;
    std::vector<std::unique_ptr<CompressedSparseMatrix>> quadraticMatrices;
    std::vector<double> rowLower, rowUpper, columnLower, columnUpper, objective;
    double objectiveOffset = 0.0;
    std::vector<uint8_t> integerType;  // empty when no column is integer or semi-continuous
    std::vector<IndicatorRecord> indicators;
    std::vector<std::unique_ptr<SosSet>> sosSets;
    std::vector<int32_t> coneStarts, coneMembers, coneTypes;
    std::vector<std::string> names[2];
    MpsNameIndex nameIndex[2];
    int32_t defaultBound = 1;
    std::string fileName = "????";
    double infinity;
    double smallElement = 1e-14;
    std::unique_ptr<MpsCardReader> cardReader;
    std::string errorLog;
    // After a read: the first faulty lines ("line N: reason") and the line from which a file
    // that does not say FREE was read in free form (0 when it was not).
    std::vector<std::string> faultNotes;
    int64_t freeFormFrom = 0;
    // Of the faulty lines a read counts, those whose data was used all the same (a repeated
    // entry added to the first, a bound that contradicts the earlier ones).
    int32_t appliedFaults = 0;
    // The lines skipped whole, and the lines of two entries of which one was skipped and the
    // other read.
    int32_t skippedLines = 0, partlySkippedLines = 0;
    // After a read: nonzero entries of magnitude smallElement or less, which were dropped; N
    // rows after the first, which were dropped with their entries (droppedFreeRowEntries of
    // them); columns whose lone negative UP bound made the lower bound -infinity.
    MpsReadNotice tinyEntries, droppedFreeRows, freedLowerBounds;
    int64_t droppedFreeRowEntries = 0;

private:
    std::string rowSense_;
    bool rowSenseValid_ = false;
};

// The name a row ('R') or column ('C') without one gets: the letter and seven digits.
std::string mpsDefaultName(char letter, int32_t index);

}  // namespace Tarvo
