#include "model/NameIndex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Exceptions.h"

namespace Tarvo {

uint32_t NameIndex::homeSlot(const char* name) const {
    // Weighted byte sum in passes of at most 81 characters, each from the first one.
    std::size_t remaining = std::strlen(name);
    uint32_t sum = 0;
    while (remaining > 0) {
        std::size_t n = remaining < kHashWeightCount ? remaining : kHashWeightCount;
        for (std::size_t k = 0; k < n; ++k)
            sum += static_cast<uint32_t>(static_cast<unsigned char>(name[k])) * kHashWeights[k];
        remaining -= n;
    }
    uint32_t magnitude = static_cast<int32_t>(sum) < 0 ? 0u - sum : sum;
    return magnitude % static_cast<uint32_t>(slots_.size());
}

void NameIndex::ensureTable() {
    indexedNames_ = false;
    if (!tableReleased_) return;
    tableReleased_ = false;
    grow(capacity_, true);
}

void NameIndex::releaseTable() {
    std::vector<HashRecord>().swap(slots_);
    cursor_ = -1;
    tableReleased_ = true;
}

void NameIndex::useIndexedNames(const std::string& prefix) {
    if (count_ != 0) throw ErrorException();
    releaseTable();
    indexedNames_ = true;
    prefix_ = prefix;
    names_ = LineNames::indexed(prefix_, static_cast<std::size_t>(capacity_));
}

bool NameIndex::isIndexedName(int32_t index, const char* name) const {
    return indexOfIndexedName(name) == index;
}

int32_t NameIndex::indexOfIndexedName(const char* name) const {
    if (std::strncmp(name, prefix_.c_str(), prefix_.size()) != 0) return -1;
    const char* digits = name + prefix_.size();
    if (digits[0] == '\0' || (digits[0] == '0' && digits[1] != '\0')) return -1;
    int64_t value = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9' || p - digits >= 10) return -1;
        value = value * 10 + (*p - '0');
    }
    return value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
}

void NameIndex::store(int32_t index, const char* name) {
    names_.set(size_t(index), name);
    named_[index] = 1;
    if (index >= count_) count_ = index + 1;
}

bool NameIndex::insert(int32_t index, const char* name) {
    if (index < 0) throw ErrorException();
    if (indexedNames_ && isIndexedName(index, name)) {
        // The list of indexed names already holds the text.
        if (index >= capacity_) grow(std::max(grownCapacity(count_, 1000), index + 1), false);
        named_[index] = 1;
        if (index >= count_) count_ = index + 1;
        return true;
    }
    ensureTable();
    if (index < count_ && named_[index]) remove(index);
    if (count_ >= capacity_ || index >= capacity_)
        grow(std::max(grownCapacity(count_, 1000), index + 1), false);
    if (!link(index, name)) {
        // Only records left behind by removals: compact the chains and try again.
        grow(capacity_, true);
        if (!link(index, name)) throw ErrorException();
    }
    return index < count_ && named_[index] && names_[index] == name;
}

// Places `index` on the chain of `name` and stores the text; false when no free record
// was found (nothing changed then).
bool NameIndex::link(int32_t index, const char* name) {
    auto store = [&] { this->store(index, name); };
    int32_t r = static_cast<int32_t>(homeSlot(name));
    while (true) {
        HashRecord& rec = slots_[r];
        if (rec.entry == index) {
            store();
            return true;
        }
        if (rec.entry == -1) {
            rec.entry = index;
            store();
            return true;
        }
        if (names_[rec.entry] == name) {
            std::printf("WARNING: Duplicate row/column name: %s\n", name);
            std::printf("       : Default row/column name will be used.\n");
            return true;
        }
        if (rec.next == -1) {
            int32_t free = takeFreeHashRecord(slots_, cursor_);
            if (free < 0) return false;
            slots_[r].next = free;
            slots_[free] = {index, -1};
            store();
            return true;
        }
        r = rec.next;
    }
}

int32_t NameIndex::lookup(const char* name) const {
    if (count_ == 0 || name == nullptr) return -1;
    if (indexedNames_) {
        const int32_t i = indexOfIndexedName(name);
        return i >= 0 && i < count_ && named_[i] ? i : -1;
    }
    if (tableReleased_) {
        for (int32_t i = 0; i < count_; ++i)
            if (named_[i] && names_[i] == name) return i;
        return -1;
    }
    for (int32_t r = static_cast<int32_t>(homeSlot(name)); r != -1; r = slots_[r].next) {
        int32_t e = slots_[r].entry;
        if (e >= 0 && names_[e] == name) return e;
    }
    return -1;
}

void NameIndex::remove(int32_t index) {
    if (index < 0 || index >= count_ || !named_[index]) return;
    if (indexedNames_) {  // the names left are still indexed ones
        named_[index] = 0;
        return;
    }
    ensureTable();
    for (int32_t r = static_cast<int32_t>(homeSlot(names_[index].c_str())); r != -1;
         r = slots_[r].next) {
        if (slots_[r].entry == index) {
            slots_[r].entry = -1;
            break;
        }
    }
    names_.set(size_t(index), std::string());
    named_[index] = 0;
}

const LineNames* NameIndex::everyName(int32_t n) const {
    if (n <= 0 || count_ != n || names_.size() != size_t(n)) return nullptr;
    for (int32_t i = 0; i < n; ++i)
        if (!named_[i]) return nullptr;
    return &names_;
}

const char* NameIndex::nameAt(int32_t index) const {
    if (index < 0 || index >= count_ || !named_[index]) return nullptr;
    return names_[index].c_str();
}

void NameIndex::grow(int32_t capacity, bool force) {
    if (capacity_ >= capacity && !force) return;
    if (capacity < count_) throw ErrorException();
    if (tableReleased_) {  // the table comes back at the capacity it is built for
        if (indexedNames_)
            names_ = LineNames::indexed(prefix_, static_cast<std::size_t>(capacity));
        else
            names_.resize(static_cast<std::size_t>(capacity));
        named_.resize(static_cast<std::size_t>(capacity), 0);
        capacity_ = capacity;
        return;
    }
    std::vector<HashRecord> slots(hashRecordCount(capacity));
    names_.resize(static_cast<std::size_t>(capacity));
    named_.resize(static_cast<std::size_t>(capacity), 0);
    slots_.swap(slots);
    capacity_ = capacity;
    // First pass: every named index takes its home record when it is still empty.
    std::vector<int32_t> pending;
    for (int32_t i = 0; i < count_; ++i) {
        if (!named_[i]) continue;
        HashRecord& home = slots_[homeSlot(names_[i].c_str())];
        if (home.entry == -1)
            home.entry = i;
        else
            pending.push_back(i);
    }
    // Second pass: the others are chained behind their home record.
    cursor_ = -1;
    for (int32_t i : pending) {
        chainBehind(slots_, cursor_, static_cast<int32_t>(homeSlot(names_[i].c_str())), i,
                    [&](int32_t held) { return names_[held] == names_[i]; });
    }
}

void NameIndex::setAt(int32_t index, const char* name) {
    if (index < 0 || index >= capacity_) throw ErrorException();
    indexedNames_ = false;  // the table stays released until the next insert builds it
    names_.set(size_t(index), name ? std::string(name) : std::string());
    named_[index] = name ? 1 : 0;
}

void NameIndex::setCount(int32_t n) {
    if (n < 0 || n > capacity_) throw ErrorException();
    count_ = n;
}

void NameIndex::clear() {
    if (indexedNames_) {  // the texts are the list's own
        std::fill(named_.begin(), named_.end(), uint8_t{0});
        count_ = 0;
        return;
    }
    for (int32_t i = 0; i < count_; ++i) {
        names_.set(size_t(i), std::string());
        named_[i] = 0;
    }
    count_ = 0;
    std::fill(slots_.begin(), slots_.end(), HashRecord{});
    cursor_ = -1;
}

}  // namespace Tarvo
