#include "io/MpsFileModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Exceptions.h"
#include "io/MpsCardReader.h"
#include "model/ModelStore.h"

namespace Tarvo {

std::string mpsDefaultName(char letter, int32_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "%c%7.7d", letter, index);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Name index

void MpsNameIndex::build(const std::vector<std::string>& names) {
    names_ = &names;
    uint64_t size = 16;
    while (size < 2 * static_cast<uint64_t>(names.size())) size *= 2;
    slots_.assign(size, Slot{-1, 0});
    mask_ = size - 1;
    duplicates_ = false;
    next_ = 0;
    hintHit_ = true;
    // The names' slots lie in no order: each name is hashed a few names before it is entered,
    // and its slot fetched meanwhile.
    constexpr size_t kAhead = 8;
    const size_t count = names.size();
    const auto hashAt = [&](size_t i) {
        const std::string& name = names[i];
        return name.size() < kPaddedName ? hashOfPadded(name.data(), name.size()) : hashOf(name);
    };
    uint64_t ahead[kAhead];
    for (size_t i = 0; i < std::min(kAhead, count); ++i) {
        ahead[i] = hashAt(i);
        prefetchSlot(ahead[i]);
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = names[i];
        const uint64_t h = ahead[i % kAhead];
        if (i + kAhead < count) {
            ahead[i % kAhead] = hashAt(i + kAhead);
            prefetchSlot(ahead[i % kAhead]);
        }
        const uint32_t tag = static_cast<uint32_t>(h >> 32);
        uint64_t slot = h & mask_;
        for (;;) {
            Slot& entry = slots_[slot];
            if (entry.index < 0) {
                entry = Slot{static_cast<int32_t>(i), tag};
                break;
            }
            // A duplicate: the first one wins.
            if (entry.hash == tag && sameMpsNamePadded(names[static_cast<size_t>(entry.index)], name)) {
                duplicates_ = true;
                break;
            }
            slot = (slot + 1) & mask_;
        }
    }
}

void MpsNameIndex::clear() {
    names_ = nullptr;
    next_ = 0;
    slots_.clear();
    slots_.shrink_to_fit();
    mask_ = 0;
}

template <bool kPadded>
inline __attribute__((always_inline)) int32_t MpsNameIndex::probe(std::string_view name, uint64_t h) const {
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    uint64_t slot = h & mask_;
    for (;;) {
        const Slot& entry = slots_[slot];
        if (entry.index < 0) return -1;
        if (entry.hash == tag) {
            const std::string& stored = (*names_)[static_cast<size_t>(entry.index)];
            if (kPadded ? sameMpsNamePadded(stored, name) : sameMpsName(stored, name)) {
                next_ = static_cast<size_t>(entry.index) + 1;
                return entry.index;
            }
        }
        slot = (slot + 1) & mask_;
    }
}

template <bool kPadded>
inline __attribute__((always_inline)) int32_t MpsNameIndex::lookUp(std::string_view name) const {
    if (!names_) return -1;
    if (!duplicates_ && next_ < names_->size() && (hintHit_ || (++hintSkips_ & 15u) == 0)) {
        const std::string& next = (*names_)[next_];
        hintHit_ = kPadded ? sameMpsNamePadded(next, name) : sameMpsName(next, name);
        if (hintHit_) return static_cast<int32_t>(next_++);
    }
    const bool padded = kPadded && name.size() < kPaddedName;
    return probe<kPadded>(name, padded ? hashOfPadded(name.data(), name.size()) : hashOf(name));
}

int32_t MpsNameIndex::find(std::string_view name) const { return lookUp<false>(name); }

int32_t MpsNameIndex::findHeld(const std::string& name) const { return lookUp<true>(name); }

uint64_t MpsNameIndex::hashOf(std::string_view name) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
    size_t n = name.size();
    uint64_t h = hashSeed(n);
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = hashMix(h, word);
    }
    if (n > 0) {
        uint64_t word = 0;
        for (size_t i = 0; i < n; ++i) word |= uint64_t(p[i]) << (8 * i);
        h = hashMix(h, word);
    }
    return hashFinish(h);
}

int32_t MpsNameIndex::findHashed(std::string_view name, uint64_t h) const {
    if (!names_) return -1;
    return probe<true>(name, h);
}


// ---------------------------------------------------------------------------------------------
// File model

MpsFileModel::MpsFileModel() : infinity(kStoreInfinity) {}

MpsFileModel::~MpsFileModel() = default;

void MpsFileModel::setInfinity(double value) {
    if (!(value >= 1.02)) throw ArgumentOutOfRangeException();
    infinity = value;
    rowSenseValid_ = false;
}

void MpsFileModel::clear() {
    problemName.clear();
    objectiveName.clear();
    rhsName.clear();
    rangeName.clear();
    boundName.clear();
    numberRows = numberColumns = numberElements = 0;
    matrix.reset();
    quadraticObjective.reset();
    quadraticRows.clear();
    quadraticMatrices.clear();
    rowLower.clear();
    rowUpper.clear();
    columnLower.clear();
    columnUpper.clear();
    objective.clear();
    objectiveOffset = 0.0;
    integerType.clear();
    indicators.clear();
    sosSets.clear();
    coneStarts.clear();
    coneMembers.clear();
    coneTypes.clear();
    faultNotes.clear();
    freeFormFrom = 0;
    appliedFaults = 0;
    skippedLines = partlySkippedLines = 0;
    tinyEntries.clear();
    droppedFreeRows.clear();
    freedLowerBounds.clear();
    droppedFreeRowEntries = 0;
    for (int which = 0; which < 2; ++which) {
        names[which].clear();
        nameIndex[which].clear();
    }
    cardReader.reset();
    rowSense_.clear();
    rowSenseValid_ = false;
}

void MpsFileModel::loadProblem(const CompressedSparseMatrix& source, double infinityValue,
                               const double* colLower, const double* colUpper, const double* obj,
                               const uint8_t* integerFlags, const double* rLower, const double* rUpper,
                               const std::vector<std::string>* columnNames,
                               const std::vector<std::string>* rowNames) {
    clear();
    matrix = CompressedSparseMatrix::copy(source);
    numberColumns = source.numColumns;
    numberRows = source.numRows;
    numberElements = source.numNonzeros;
    infinity = infinityValue;
    defaultBound = 1;
    const size_t columns = static_cast<size_t>(numberColumns);
    const size_t rows = static_cast<size_t>(numberRows);
    columnLower.assign(colLower, colLower + columns);
    columnUpper.assign(colUpper, colUpper + columns);
    objective.assign(obj, obj + columns);
    rowLower.assign(rLower, rLower + rows);
    rowUpper.assign(rUpper, rUpper + rows);
    if (integerFlags) integerType.assign(integerFlags, integerFlags + columns);
    names[kRowNames].resize(rows);
    for (size_t i = 0; i < rows; ++i) {
        if (rowNames && i < rowNames->size() && !(*rowNames)[i].empty())
            names[kRowNames][i] = (*rowNames)[i];
        else
            names[kRowNames][i] = mpsDefaultName('R', static_cast<int32_t>(i));
    }
    names[kColumnNames].resize(columns);
    for (size_t j = 0; j < columns; ++j) {
        if (columnNames && j < columnNames->size() && !(*columnNames)[j].empty())
            names[kColumnNames][j] = (*columnNames)[j];
        else
            names[kColumnNames][j] = mpsDefaultName('C', static_cast<int32_t>(j));
    }
}

const char* MpsFileModel::rowName(int32_t row) const {
    if (row < 0 || row >= numberRows || static_cast<size_t>(row) >= names[kRowNames].size())
        return nullptr;
    return names[kRowNames][static_cast<size_t>(row)].c_str();
}

const char* MpsFileModel::columnName(int32_t column) const {
    if (column < 0 || column >= numberColumns ||
        static_cast<size_t>(column) >= names[kColumnNames].size())
        return nullptr;
    return names[kColumnNames][static_cast<size_t>(column)].c_str();
}

bool MpsFileModel::isInteger(int32_t column) const {
    return column >= 0 && static_cast<size_t>(column) < integerType.size() &&
           integerType[static_cast<size_t>(column)] != 0;
}

const std::string& MpsFileModel::rowSense() {
    if (rowSenseValid_ && rowSense_.size() == static_cast<size_t>(numberRows)) return rowSense_;
    rowSense_.assign(static_cast<size_t>(numberRows), 'N');
    for (size_t i = 0; i < rowSense_.size(); ++i) {
        const double l = rowLower[i], u = rowUpper[i];
        if (l > -infinity)
            rowSense_[i] = !(u < infinity) ? 'G' : (l == u ? 'E' : 'R');
        else
            rowSense_[i] = u < infinity ? 'L' : 'N';
    }
    rowSenseValid_ = true;
    return rowSense_;
}

}  // namespace Tarvo
