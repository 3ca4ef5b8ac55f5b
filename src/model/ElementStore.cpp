#include "model/ElementStore.h"

#include <algorithm>
#include <new>

#include "core/Exceptions.h"

namespace Tarvo {

namespace {

uint32_t byteWeights(uint32_t v, int firstWeight) {
    uint32_t h = 0;
    for (int k = 0; k < 4; ++k) h += ((v >> (8 * k)) & 0xffu) * kHashWeights[firstWeight + k];
    return h;
}

}  // namespace

// ---------------------------------------------------------------- ElementHash

uint32_t ElementHash::homeSlot(int32_t row, int32_t column) const {
    uint32_t h = byteWeights(static_cast<uint32_t>(row), 0) +
                 byteWeights(static_cast<uint32_t>(column), 8);
    return h % (2u * static_cast<uint32_t>(capacity_));
}

void ElementHash::rebuild(const ElementVector& pool, int32_t wanted, bool force) {
    if (capacity_ < wanted) {
        std::vector<HashRecord> fresh(hashRecordCount(wanted));
        slots_.swap(fresh);
        capacity_ = wanted;
    } else if (!force) {
        return;
    } else {
        std::fill(slots_.begin(), slots_.end(), HashRecord{});
    }
    cursor_ = -1;
    if (capacity_ == 0) return;
    const int32_t end = std::min<int32_t>(covered_, static_cast<int32_t>(pool.size()));
    std::vector<int32_t> pending;
    for (int32_t i = 0; i < end; ++i) {
        if (pool[i].column < 0) continue;
        HashRecord& home = slots_[homeSlot(pool[i].row, pool[i].column)];
        if (home.entry == -1)
            home.entry = i;
        else
            pending.push_back(i);
    }
    for (int32_t i : pending) {
        const StoreElement& e = pool[i];
        chainBehind(slots_, cursor_, static_cast<int32_t>(homeSlot(e.row, e.column)), i,
                    [&](int32_t held) {
                        return pool[held].row == e.row && pool[held].column == e.column;
                    });
    }
}

bool ElementHash::link(const ElementVector& pool, int32_t slot, int32_t row, int32_t column) {
    int32_t r = static_cast<int32_t>(homeSlot(row, column));
    while (true) {
        HashRecord& rec = slots_[r];
        if (rec.entry == slot) return true;
        if (rec.entry == -1) {
            rec.entry = slot;
            return true;
        }
        const StoreElement& held = pool[rec.entry];
        if (held.row == row && held.column == column) throw ErrorException();
        if (rec.next == -1) {
            int32_t free = takeFreeHashRecord(slots_, cursor_);
            if (free < 0) return false;
            slots_[r].next = free;
            slots_[free] = {slot, -1};
            return true;
        }
        r = rec.next;
    }
}

void ElementHash::insert(const ElementVector& pool, int32_t slot, int32_t row, int32_t column) {
    if (covered_ >= capacity_ || slot + 1 >= capacity_)
        rebuild(pool, std::max(slot + 1, grownCapacity(covered_, 1000)), false);
    covered_ = std::max(covered_, slot + 1);
    if (!link(pool, slot, row, column)) {
        // Only records left behind by removals: compact the chains and try again.
        rebuild(pool, capacity_, true);
        if (!link(pool, slot, row, column)) throw ErrorException();
    }
}

void ElementHash::remove(const ElementVector& pool, int32_t slot, int32_t row, int32_t column) {
    if (slot >= covered_ || capacity_ == 0) return;
    for (int32_t r = static_cast<int32_t>(homeSlot(row, column)); r != -1; r = slots_[r].next) {
        if (slots_[r].entry == slot) {
            slots_[r].entry = -1;
            return;
        }
    }
}

int32_t ElementHash::find(const ElementVector& pool, int32_t row, int32_t column) const {
    if (covered_ == 0 || capacity_ == 0) return -1;
    for (int32_t r = static_cast<int32_t>(homeSlot(row, column)); r != -1; r = slots_[r].next) {
        int32_t e = slots_[r].entry;
        if (e >= 0 && pool[e].row == row && pool[e].column == column) return e;
    }
    return -1;
}

// ---------------------------------------------------------------- LineLists

void LineLists::build(const ElementVector& pool, int32_t lineCapacity, int32_t slotCapacity,
                      int32_t lineCount, uint32_t byColumn, int32_t slotCount) {
    slotCapacity_ = std::max({slotCapacity_, slotCapacity, slotCount});
    lineCapacity_ = std::max({lineCapacity_, lineCapacity, lineCount});
    prev_.assign(static_cast<std::size_t>(slotCapacity_), -1);
    next_.assign(static_cast<std::size_t>(slotCapacity_), -1);
    head_.assign(static_cast<std::size_t>(lineCapacity_) + 1, -1);
    tail_.assign(static_cast<std::size_t>(lineCapacity_) + 1, -1);
    byColumn_ = byColumn;
    slotCount_ = slotCount;
    lineCount_ = static_cast<uint32_t>(lineCount);
    for (int32_t s = 0; s < slotCount; ++s) {
        if (pool[s].column < 0) {
            pushBack(lineCapacity_, s);
        } else {
            int32_t line = lineOf(pool[s]);
            ensureLine(line);
            pushBack(line, s);
        }
    }
}

void LineLists::grow(int32_t lineCapacity, int32_t slotCapacity) {
    lineCapacity = std::max(lineCapacity, lineCapacity_);
    slotCapacity = std::max(slotCapacity, slotCapacity_);
    if (lineCapacity > lineCapacity_) {
        int32_t freeHead = head_.empty() ? -1 : head_[lineCapacity_];
        int32_t freeTail = tail_.empty() ? -1 : tail_[lineCapacity_];
        head_.resize(static_cast<std::size_t>(lineCapacity) + 1, -1);
        tail_.resize(static_cast<std::size_t>(lineCapacity) + 1, -1);
        if (!head_.empty() && lineCapacity_ < lineCapacity) {
            head_[lineCapacity_] = -1;
            tail_[lineCapacity_] = -1;
        }
        head_[lineCapacity] = freeHead;
        tail_[lineCapacity] = freeTail;
        lineCapacity_ = lineCapacity;
    }
    if (slotCapacity > slotCapacity_) {
        prev_.resize(static_cast<std::size_t>(slotCapacity), -1);
        next_.resize(static_cast<std::size_t>(slotCapacity), -1);
        slotCapacity_ = slotCapacity;
    }
}

void LineLists::ensureLine(int32_t line) {
    if (line < 0) throw ErrorException();
    if (line >= lineCapacity_) grow(std::max(line + 1, grownCapacity(lineCapacity_, 100)), slotCapacity_);
    for (int32_t l = static_cast<int32_t>(lineCount_); l <= line; ++l) head_[l] = tail_[l] = -1;
    if (line >= static_cast<int32_t>(lineCount_)) lineCount_ = static_cast<uint32_t>(line) + 1;
}

void LineLists::ensureSlots(ElementVector& pool, int32_t needed) {
    if (slotCapacity_ < needed) grow(lineCapacity_, grownCapacity(needed, 1000));
    if (static_cast<int32_t>(pool.size()) < needed)
        pool.resize(static_cast<std::size_t>(grownCapacity(needed, 1000)));
}

void LineLists::pushBack(int32_t list, int32_t slot) {
    prev_[slot] = tail_[list];
    next_[slot] = -1;
    if (tail_[list] != -1)
        next_[tail_[list]] = slot;
    else
        head_[list] = slot;
    tail_[list] = slot;
}

void LineLists::detach(int32_t list, int32_t slot) {
    int32_t p = prev_[slot], n = next_[slot];
    if (p != -1)
        next_[p] = n;
    else
        head_[list] = n;
    if (n != -1)
        prev_[n] = p;
    else
        tail_[list] = p;
    prev_[slot] = next_[slot] = -1;
}

int32_t LineLists::takeSlot() {
    int32_t s = tail_[lineCapacity_];
    if (s != -1) {
        detach(lineCapacity_, s);
        return s;
    }
    return slotCount_++;
}

int32_t LineLists::appendToLine(ElementVector& pool, ElementHash* hash, int32_t line, int32_t n,
                                const int32_t* indices, const double* values) {
    if (n <= 0) return -1;
    ensureSlots(pool, slotCount_ + n);
    ensureLine(line);
    int32_t first = -1;
    for (int32_t k = 0; k < n; ++k) {
        int32_t s = takeSlot();
        StoreElement& e = pool[s];
        e = byColumn_ ? StoreElement{indices[k], line, values[k]}
                      : StoreElement{line, indices[k], values[k]};
        if (hash && hash->hasTable()) hash->insert(pool, s, e.row, e.column);
        pushBack(line, s);
        if (first == -1) first = s;
    }
    return first;
}

void LineLists::appendAcross(ElementVector& pool, ElementHash* hash, int32_t fixed, int32_t n,
                             const int32_t* indices, const double* values) {
    if (n <= 0) return;
    ensureSlots(pool, slotCount_ + n);
    for (int32_t k = 0; k < n; ++k) {
        int32_t line = indices[k];
        ensureLine(line);
        int32_t s = takeSlot();
        StoreElement& e = pool[s];
        e = byColumn_ ? StoreElement{fixed, line, values[k]} : StoreElement{line, fixed, values[k]};
        if (hash && hash->hasTable()) hash->insert(pool, s, e.row, e.column);
        pushBack(line, s);
    }
}

void LineLists::linkFrom(const ElementVector& pool, int32_t firstSlot, const LineLists& other) {
    if (slotCapacity_ < other.slotCount_) grow(lineCapacity_, other.slotCapacity_);
    slotCount_ = std::max(slotCount_, other.slotCount_);
    for (int32_t s = firstSlot; s != -1; s = other.next_[s]) {
        int32_t line = lineOf(pool[s]);
        ensureLine(line);
        pushBack(line, s);
    }
    head_[lineCapacity_] = other.freeHead();
    tail_[lineCapacity_] = other.freeTail();
    if (tail_[lineCapacity_] != -1) next_[tail_[lineCapacity_]] = -1;
    if (head_[lineCapacity_] != -1) prev_[head_[lineCapacity_]] = -1;
}

void LineLists::unlink(const ElementVector& pool, ElementHash* hash, int32_t slot) {
    const StoreElement& e = pool[slot];
    detach(lineOf(e), slot);
    pushBack(lineCapacity_, slot);
    if (byColumn_ == 0 && hash) hash->remove(pool, slot, e.row, e.column);
}

void LineLists::clearLine(ElementVector& pool, ElementHash* hash, int32_t line, bool mark) {
    if (line < 0 || line >= static_cast<int32_t>(lineCount_)) return;
    int32_t s = head_[line];
    while (s != -1) {
        int32_t following = next_[s];
        StoreElement& e = pool[s];
        if (hash) hash->remove(pool, s, e.row, e.column);
        if (mark) e = StoreElement{e.row, -1, 0.0};
        pushBack(lineCapacity_, s);
        s = following;
    }
    head_[line] = tail_[line] = -1;
}

void LineLists::dropFreed(ElementVector& pool, const LineLists& other) {
    int32_t oldTail = tail_[lineCapacity_];
    int32_t s = oldTail == -1 ? other.freeHead() : other.next_[oldTail];
    for (; s != -1; s = other.next_[s]) {
        StoreElement& e = pool[s];
        if (e.column >= 0) detach(lineOf(e), s);
        pushBack(lineCapacity_, s);
        e = StoreElement{e.row, -1, 0.0};
    }
}

void LineLists::copyFreeList(const LineLists& other) {
    if (slotCapacity_ < other.slotCount_) grow(lineCapacity_, other.slotCapacity_);
    head_[lineCapacity_] = other.freeHead();
    tail_[lineCapacity_] = other.freeTail();
    for (int32_t s = other.freeHead(); s != -1; s = other.next_[s]) {
        prev_[s] = other.prev_[s];
        next_[s] = other.next_[s];
    }
}

// ---------------------------------------------------------------- ElementPool

void ElementPool::reserveSlots(int32_t n) {
    if (capacity() >= n) return;
    elements.resize(static_cast<std::size_t>(n));
    if (hash.hasTable()) hash.rebuild(elements, n, false);
    for (int o = 0; o < 2; ++o)
        if (linesCurrent(o)) lines[o].grow(lines[o].lineCapacity(), n);
}

void ElementPool::reserveLines(int o, int32_t lineCapacity) {
    if (linesCurrent(o)) lines[o].grow(lineCapacity, lines[o].slotCapacity());
}

void ElementPool::ensureLines(int o, int32_t lineCount, int32_t lineCapacity) {
    if (linesCurrent(o)) return;
    lines[o].build(elements, lineCapacity, capacity(), lineCount, static_cast<uint32_t>(o), slots);
    if (linesCurrent(1 - o)) lines[o].copyFreeList(lines[1 - o]);
    linesValid |= 1u << o;
}

void ElementPool::ensureHash() {
    if (hash.hasTable() && (hash.covered() > 0 || slots == 0)) return;
    hash.setCovered(slots);
    hash.rebuild(elements, capacity(), true);
}

int32_t ElementPool::find(int32_t first, int32_t second) {
    ensureHash();
    return hash.find(elements, first, second);
}

double ElementPool::get(int32_t first, int32_t second) {
    int32_t s = find(first, second);
    return s < 0 ? 0.0 : elements[s].value;
}

void ElementPool::addLine(int o, int32_t line, int32_t n, const int32_t* indices,
                          const double* values) {
    if (n <= 0) return;
    int acting = o;
    if (linesCurrent(o)) {
        int32_t first = lines[o].appendToLine(elements, &hash, line, n, indices, values);
        if (linesCurrent(1 - o)) lines[1 - o].linkFrom(elements, first, lines[o]);
    } else if (linesCurrent(1 - o)) {
        acting = 1 - o;
        lines[acting].appendAcross(elements, &hash, line, n, indices, values);
    } else {
        throw ErrorException();
    }
    slots = std::max(slots, lines[acting].slotCount());
}

int32_t ElementPool::remove(int32_t first, int32_t second, int32_t firstLineCount,
                            int32_t firstLineCapacity) {
    int32_t s = find(first, second);
    if (s < 0) return -1;
    ensureLines(First, firstLineCount, firstLineCapacity);
    lines[First].unlink(elements, &hash, s);
    if (linesCurrent(Second))
        lines[Second].dropFreed(elements, lines[First]);
    else
        elements[s] = StoreElement{elements[s].row, -1, 0.0};
    return s;
}

void ElementPool::clearLine(int o, int32_t line) {
    bool other = linesCurrent(1 - o);
    lines[o].clearLine(elements, &hash, line, !other);
    if (other) lines[1 - o].dropFreed(elements, lines[o]);
}

void ElementPool::repack(const int32_t* firstMap, const int32_t* secondMap, int keep,
                         const int32_t lineCounts[2], const int32_t lineCapacities[2]) {
    int32_t out = 0;
    for (int32_t s = 0; s < slots; ++s) {
        StoreElement e = elements[s];
        if (e.column < 0) continue;
        if (firstMap) e.row = firstMap[e.row];
        if (secondMap) e.column = secondMap[e.column];
        if (e.row < 0 || e.column < 0) continue;
        elements[out++] = e;
    }
    for (int32_t s = out; s < slots; ++s) elements[s] = StoreElement{};
    slots = out;
    if (hash.hasTable()) {
        hash.setCovered(out);
        hash.rebuild(elements, capacity(), true);
    }
    uint32_t rebuild = linesValid;
    if (rebuild == 3u && keep >= 0) rebuild = 1u << keep;
    linesValid = 0;
    for (int o = 0; o < 2; ++o)
        if (rebuild & (1u << o)) ensureLines(o, lineCounts[o], lineCapacities[o]);
}

int32_t ElementPool::countLive() const {
    int32_t n = 0;
    for (int32_t s = 0; s < slots; ++s) n += elements[s].column >= 0;
    return n;
}

int32_t ElementPool::countNonzero() const {
    int32_t n = 0;
    for (int32_t s = 0; s < slots; ++s) n += elements[s].column >= 0 && elements[s].value != 0.0;
    return n;
}

void ElementPool::reset() { *this = ElementPool(); }

}  // namespace Tarvo
