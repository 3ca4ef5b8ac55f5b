// Ordering method 4: minimum degree with 1x1 pivots (variables with a diagonal entry) and
// 2x2 pivots (a zero-diagonal variable and a neighbour), by the smallest Markowitz-type
// cost, on a quotient graph whose elements keep the block-zero structure of 2x2 updates.
//
// An element is named by the first variable of its pivot; its list holds three header
// words (words that follow, size of the first group, size of the last group) and then its
// first, middle and last groups. The middle group is coupled with every group; the first
// and last groups with each other and the middle but not within themselves. A variable's
// list holds element references e + n*k first (k = 0: the variable is in the middle group
// and sees everything; 1: in the last group, sees first and middle; 2: in the first
// group, sees middle and last), then plain neighbours.
//
// Marks: -1 dead (pivot, absorbed element, merged variable); <= -2 live element; 0, 1, 2
// variables of the element being built; above 2 variables, m when counted in pass m.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

namespace {

constexpr int kFirst = 0, kMiddle = 1, kLast = 2;

class PivotPairs {
public:
    PivotPairs(int32_t n, Arr1<int32_t> lptr, KArray<int32_t>& lstore, int64_t& lstoreLen,
               int32_t& lfree, int32_t searchLimit, Arr1<int32_t> pdeg, Arr1<int32_t> svsize,
               Arr1<int32_t> plink, KOLM_ORDER_INFO& info)
        : n_(n), lptr_(lptr), lstore_(lstore), lstoreLen_(lstoreLen), lfree_(lfree),
          searchLimit_(searchLimit < 2 ? n : searchLimit), pdeg_(pdeg), svsize_(svsize),
          plink_(plink), info_(info) {}

    int32_t allocate() {
        int32_t st = 0;
        if ((st = mark_.allocate(n_)) || (st = dhead_.allocate(n_)) || (st = dprev_.allocate(n_)) ||
            (st = chain_.allocate(n_)) || (st = scratch_.allocate(n_)) ||
            (st = inList_.allocateFilled(1, n_, 0)) || (st = kindOf_.allocateFilled(1, n_, 0)))
            return st;
        return 0;
    }

    void run() {
        initSupervariables();
        info_.num_compress = 0;
        md_ = mdf_ = 1;
        z_ = n_;
        m_ = 3 * n_;
        for (int32_t i = 1; i <= n_; ++i) {
            mark_[i] = 3 * n_;
            dhead_[i] = 0;
            pdeg_[i] = 0;  // merged variables keep 0: only a pair's second variable is negative
        }
        T_ = int32_t(std::max(std::sqrt(double(n_)), 3.0));
        for (int32_t j = 1; j <= n_; ++j) {
            if (lptr_[j] == 0) {
                mark_[j] = -1;
                continue;
            }
            int32_t deg = lstore_[lptr_[j]];
            if (deg == 0) {
                svsize_[j] = std::abs(svsize_[j]);
                z_ -= svsize_[j];
                deg = 1;
            }
            pdeg_[j] = std::min(deg, n_);
            link(j, pdeg_[j]);
        }
        for (int32_t step = 0; step < n_ && eliminated_ < n_; ++step)
            if (!eliminateOne()) return;
        // Never expected: a variable left in a list becomes a root.
        for (int32_t i = 1; i <= n_; ++i)
            if (inList_[i]) {
                unlink(i);
                plink_[i] = 0;
            }
        if (z_ < n_) info_.flag += 2;
        info_.num_singular = n_ - z_;
    }

private:
    // ---- degree lists (next in plink, previous in dprev, 0 at the head) ----
    void link(int32_t v, int32_t deg) {
        const int32_t h = dhead_[deg];
        plink_[v] = h;
        dprev_[v] = 0;
        if (h != 0) dprev_[h] = v;
        dhead_[deg] = v;
        inList_[v] = 1;
    }
    void unlink(int32_t v) {
        if (!inList_[v]) return;
        const int32_t next = plink_[v], prev = dprev_[v];
        if (prev == 0)
            dhead_[pdeg_[v]] = next;
        else
            plink_[prev] = next;
        if (next != 0) dprev_[next] = prev;
        plink_[v] = dprev_[v] = 0;
        inList_[v] = 0;
    }
    void replaceInList(int32_t w, int32_t v) {
        const int32_t next = plink_[w], prev = dprev_[w];
        plink_[v] = next;
        dprev_[v] = prev;
        if (prev == 0)
            dhead_[pdeg_[w]] = v;
        else
            plink_[prev] = v;
        if (next != 0) dprev_[next] = v;
        inList_[v] = 1;
        inList_[w] = 0;
    }

    // ---- marks ----
    void resetMarks() {
        for (int32_t i = 1; i <= n_; ++i) {
            if (mark_[i] > 2) mark_[i] = 3 * n_;
            else if (mark_[i] < -1) mark_[i] = -3 * n_;
        }
        m_ = 3 * n_;
    }
    void nextMark() {
        if (m_ - 1 < 5) resetMarks();
        --m_;
    }

    // ---- element access ----
    int32_t elementOf(int32_t ref) const { return (ref - 1) % n_ + 1; }
    int32_t kindOf(int32_t ref) const { return (ref - 1) / n_; }
    // True when the list entry is an element reference (live or absorbed).
    bool isElementEntry(int32_t val) const { return val > n_ || mark_[val] <= -2; }
    // Positions of the entries that element e shows to a variable of reference kind k.
    void shown(int32_t e, int32_t k, int32_t& from, int32_t& to) const {
        const int32_t base = lptr_[e], total = lstore_[base];
        const int32_t nf = lstore_[base + 1], nl = lstore_[base + 2];
        from = base + 3 + (k == 2 ? nf : 0);
        to = base + total - (k == 1 ? nl : 0);
    }

    // Reads the list of `owner`: for each live element, before(e, ref), visit(x) for each
    // variable it shows by the reference's kind, then after(e, ref); then visit(x) for each
    // plain neighbour. Stops as soon as visit returns false.
    template <class Before, class Visit, class After>
    void readList(int32_t owner, Before&& before, Visit&& visit, After&& after) {
        const int32_t base = lptr_[owner], len = lstore_[base];
        bool tail = false;
        for (int32_t k = base + 1; k <= base + len; ++k) {
            const int32_t val = lstore_[k];
            if (!tail && isElementEntry(val)) {
                const int32_t e = elementOf(val);
                if (mark_[e] == -1) continue;
                before(e, val);
                int32_t from, to;
                shown(e, kindOf(val), from, to);
                for (int32_t q = from; q <= to; ++q)
                    if (!visit(lstore_[q])) return;
                after(e, val);
                continue;
            }
            if (!tail && mark_[val] == -1) continue;
            tail = true;
            if (!visit(val)) return;
        }
    }
    static void nothing(int32_t, int32_t) {}

    // ---- supervariables ----
    void initSupervariables() {
        // Partition refinement: variables stay in one class while every list holds all of
        // them or none. Classes are circular lists (next in plink, previous in dprev).
        KArray<int32_t>& cls = scratch_;
        std::vector<int32_t> size(size_t(n_) + 1, 0), splitAt(size_t(n_) + 1, 0),
            rep(size_t(n_) + 1, 0), freeList;
        freeList.reserve(size_t(n_));
        for (int32_t c = n_; c >= 2; --c) freeList.push_back(c);
        for (int32_t v = 1; v <= n_; ++v) {
            cls[v] = 1;
            plink_[v] = v == n_ ? 1 : v + 1;
            dprev_[v] = v == 1 ? n_ : v - 1;
        }
        size[1] = n_;
        auto detach = [&](int32_t r) {
            const int32_t a = dprev_[r], b = plink_[r];
            plink_[a] = b;
            dprev_[b] = a;
        };
        for (int32_t col = 1; col <= n_; ++col) {
            const int32_t base = lptr_[col];
            for (int32_t k = base + 1; k <= base + lstore_[base]; ++k) {
                const int32_t r = lstore_[k];
                const int32_t c = cls[r];
                if (splitAt[size_t(c)] != col) {
                    splitAt[size_t(c)] = col;
                    rep[size_t(c)] = 0;
                    if (size[size_t(c)] > 1) {
                        const int32_t nc = freeList.back();
                        freeList.pop_back();
                        detach(r);
                        --size[size_t(c)];
                        plink_[r] = dprev_[r] = r;
                        cls[r] = nc;
                        size[size_t(nc)] = 1;
                        splitAt[size_t(nc)] = col;
                        rep[size_t(c)] = r;
                    }
                } else if (rep[size_t(c)] != 0) {
                    const int32_t h = rep[size_t(c)];
                    detach(r);
                    const int32_t before = dprev_[h];
                    plink_[before] = r;
                    dprev_[r] = before;
                    plink_[r] = h;
                    dprev_[h] = r;
                    const int32_t nc = cls[h];
                    cls[r] = nc;
                    ++size[size_t(nc)];
                    if (--size[size_t(c)] == 0) freeList.push_back(c);
                }
            }
        }
        std::vector<char> handled(size_t(n_) + 1, 0);
        for (int32_t v = 1; v <= n_; ++v) {
            if (handled[size_t(v)]) continue;
            if (plink_[v] == v) {
                chain_[v] = v;
                svsize_[v] = svsize_[v] > 0 ? 1 : -1;
                continue;
            }
            const int32_t head = dprev_[v];
            chain_[v] = head;
            int32_t members = 1;
            for (int32_t u = head; u != v;) {
                const int32_t after = dprev_[u];
                handled[size_t(u)] = 1;
                lptr_[u] = 0;
                svsize_[u] = 0;
                plink_[u] = -after;
                ++members;
                u = after;
            }
            svsize_[v] = svsize_[v] > 0 ? members : -members;
        }
    }

    // ---- room in the list storage ----
    int32_t compressPairLists(int32_t used) {
        ++info_.num_compress;
        for (int32_t i = 1; i <= n_; ++i)
            if (lptr_[i] > 0 && mark_[i] != -1) {
                const int32_t head = lptr_[i];
                lptr_[i] = lstore_[head];
                lstore_[head] = -i;
            }
        int32_t write = 1, moved = 0;
        for (int32_t k = 1; k <= used && moved < n_;) {
            if (lstore_[k] >= 0) {
                ++k;
                continue;
            }
            const int32_t i = -lstore_[k];
            const int32_t len = lptr_[i];
            lptr_[i] = write;
            if (mark_[i] <= -2) {
                const int32_t nf = lstore_[k + 1], nl = lstore_[k + 2];
                const int32_t entries = len - 2;
                int32_t out = write + 3, keptFirst = 0, keptLast = 0;
                for (int32_t q = 0; q < entries; ++q) {
                    const int32_t v = lstore_[k + 3 + q];
                    if (mark_[v] < 0) continue;
                    if (q < nf) ++keptFirst;
                    else if (q >= entries - nl) ++keptLast;
                    lstore_[out++] = v;
                }
                lstore_[write] = out - write - 1;
                lstore_[write + 1] = keptFirst;
                lstore_[write + 2] = keptLast;
                write = out;
            } else {
                lstore_[write] = len;
                for (int32_t q = 1; q <= len; ++q) lstore_[write + q] = lstore_[k + q];
                write += len + 1;
            }
            k += len + 1;
            ++moved;
        }
        return write;
    }

    // Room for `needed` words at lfree: compress, then grow to exactly lfree + needed + 1.
    bool makeRoom(int32_t needed) {
        if (int64_t(lfree_) + needed < lstoreLen_) return true;
        lfree_ = compressPairLists(lfree_ - 1);
        if (int64_t(lfree_) + needed < lstoreLen_) return true;
        int64_t wanted = int64_t(lfree_) + needed + 1;
        int32_t status[3] = {0, 0, 0};
        if (wanted > INT_MAX) {
            status[0] = -11;
            status[2] = kAllocFailed;
        } else {
            KOLM_RESIZE_INT_ARRAY(lstore_, lstoreLen_, wanted, status);
        }
        if (status[0] == 0) {
            lstoreLen_ = wanted;
            return true;
        }
        if (status[0] == -11 || status[0] == 1) {
            info_.flag = -1;
            info_.stat = status[2];
        } else if (status[0] == -12) {
            info_.flag = -2;
            info_.stat = status[2];
        } else {
            info_.flag = -6;
            info_.error_detail = status[1];
            info_.error_code = status[0];
        }
        return false;
    }

    // ---- exact degrees in a window ----
    void exactDegrees(int32_t top) {
        for (int32_t v = 1; v <= n_; ++v) {
            if (mark_[v] < 0 || !inList_[v] || pdeg_[v] <= T_ || pdeg_[v] > top) continue;
            nextMark();
            int64_t sum = 0;
            readList(v, nothing, [&](int32_t x) { return (sum += count(x)) <= top; }, nothing);
            const int32_t deg = int32_t(std::clamp<int64_t>(sum, 1, n_));
            if (deg != pdeg_[v]) {
                unlink(v);
                pdeg_[v] = deg;
                link(v, deg);
            }
        }
        T_ = top;
    }
    int32_t count(int32_t w) {
        if (mark_[w] <= m_ || mark_[w] < 0) return 0;
        mark_[w] = m_;
        return std::abs(svsize_[w]);
    }

    // ---- pivot search ----
    struct Pivot {
        int32_t c = 0, d = 0, g = 0;  // d = 0: a 1x1 pivot c
        double cost = 0;
    };
    bool search(Pivot& pv) {
        for (int32_t restarts = 0; restarts <= n_; ++restarts) {
            while (md_ <= n_ && dhead_[md_] == 0) ++md_;
            if (md_ > n_) return false;
            double best = double(n_) * double(n_);
            int32_t bc = 0, bd = 0, bg = 0, rows = 0;
            bool restart = false, done = false;
            for (int32_t g = md_; g <= n_ && !done; ++g) {
                if (g >= mdf_) {
                    int32_t full = 0;
                    for (int32_t v = dhead_[g]; v != 0 && full == 0; v = plink_[v])
                        if (svsize_[v] > 0) full = v;
                    if (full != 0) {
                        if (g > T_) {
                            exactDegrees(g + n_ / 10);
                            restart = true;
                            break;
                        }
                        pv = Pivot{full, 0, g, double(g - 1) * double(g - 1)};
                        return true;
                    }
                    mdf_ = g + 1;
                }
                const double gm1 = double(g - 1);
                for (int32_t d = dhead_[g]; d != 0 && !done; d = plink_[d]) {
                    if (svsize_[d] > 0) continue;
                    nextMark();
                    ++rows;
                    auto offer = [&](int32_t c) {
                        if (mark_[c] <= m_ || c == d) return !done;
                        mark_[c] = m_;
                        const double cost = svsize_[c] < 0 ? gm1 * double(pdeg_[c] - 1)
                                                            : gm1 * double(g + pdeg_[c] - 3);
                        if (cost < best) {
                            best = cost;
                            bc = c;
                            bd = d;
                            bg = g;
                            if (cost <= gm1 * gm1) done = true;
                        }
                        return !done;
                    };
                    readList(d, nothing, offer, nothing);
                    if (rows >= searchLimit_ && bc != 0) done = true;
                }
                if (bc != 0 && best <= double(g) * double(g)) done = true;
            }
            if (restart) continue;
            if (bc == 0) {
                // No candidate pair anywhere: the lowest variable goes as a 1x1 pivot.
                const int32_t v = dhead_[md_];
                pv = Pivot{v, 0, md_, double(md_ - 1) * double(md_ - 1)};
                return true;
            }
            const int32_t top = std::max(pdeg_[bc], pdeg_[bd]);
            if (top > T_) {
                exactDegrees(top + n_ / 10);
                continue;
            }
            pv = Pivot{bc, bd, bg, best};
            return true;
        }
        return false;
    }

    // Splits the first s members off supervariable L; returns the new principal.
    int32_t splitOff(int32_t L, int32_t s) {
        int32_t u = chain_[L];
        for (int32_t step = 1; step < s; ++step) u = -plink_[u];
        const int32_t rest = -plink_[u];
        const int32_t sign = svsize_[L] > 0 ? 1 : -1;
        svsize_[u] = sign * s;
        pdeg_[u] = pdeg_[L];
        plink_[u] = 0;
        dprev_[u] = 0;
        chain_[u] = chain_[L];
        chain_[L] = rest;
        svsize_[L] -= sign * s;
        mark_[L] = m_;
        mark_[u] = -1;
        return u;
    }

    // Links element e (and the chain of elements above it) to element `to`.
    void linkElement(int32_t e, int32_t to) {
        if (plink_[e] == 0) {
            plink_[e] = dprev_[e] = -to;
            return;
        }
        int32_t y = -dprev_[e];
        dprev_[e] = -to;
        for (int32_t visits = 0; visits < n_; ++visits) {
            if (y == to) return;
            if (plink_[y] == 0) {
                plink_[y] = dprev_[y] = -to;
                return;
            }
            const int32_t next = -dprev_[y];
            dprev_[y] = -to;
            y = next;
        }
    }

    // ---- element build state ----
    int32_t count_ = 0;  // variables in scratch
    int64_t size_ = 0;

    void takeVariable(int32_t x, int32_t code, int32_t s) {
        if (mark_[x] > 2) {
            scratch_[++count_] = x;
            mark_[x] = code;
            unlink(x);
            pdeg_[x] -= s;
            size_ += std::abs(svsize_[x]);
        } else if (mark_[x] == 2 && code == 1) {
            mark_[x] = 0;
            pdeg_[x] -= s;
        }
    }

    // Reads the list of `owner` for pivot variable `piv` with group code `code`.
    void scanPivotList(int32_t owner, int32_t code, int32_t s, int32_t name, bool pair,
                       int32_t second) {
        bool showsSecond = false;
        readList(
            owner,
            [&](int32_t e, int32_t) {
                linkElement(e, name);
                showsSecond = false;
            },
            [&](int32_t x) {
                if (x == second) showsSecond = true;
                takeVariable(x, code, s);
                return true;
            },
            [&](int32_t e, int32_t ref) {
                if (code == 1 && ((!pair && kindOf(ref) == 0) || (pair && showsSecond)))
                    mark_[e] = -1;
            });
    }

    // Absorption test of a live element e against the new element's marks.
    bool absorbable(int32_t e, int kind) const {
        const int32_t base = lptr_[e], total = lstore_[base];
        const int32_t nf = lstore_[base + 1], nl = lstore_[base + 2];
        const int32_t entries = total - 2;
        if (kind == 0) {
            for (int32_t q = 0; q < entries; ++q)
                if (mark_[lstore_[base + 3 + q]] > 2) return false;
            return true;
        }
        auto markAt = [&](int32_t q) { return mark_[lstore_[base + 3 + q]]; };
        if (kind == 1) {  // tile
            bool lastTouched = false;
            for (int32_t q = nf; q < entries - nl; ++q)
                if (markAt(q) == 1 || markAt(q) > 2) return false;
            for (int32_t q = entries - nl; q < entries; ++q) {
                if (markAt(q) > 2) return false;
                if (markAt(q) == 1 || markAt(q) == 2) lastTouched = true;
            }
            for (int32_t q = 0; q < nf; ++q)
                if (markAt(q) > (lastTouched ? 0 : 2)) return false;
            return true;
        }
        // oxo
        for (int32_t q = nf; q < entries - nl; ++q)
            if (markAt(q) > 0) return false;
        int32_t h = 0;
        for (int32_t q = entries - nl; q < entries; ++q) {
            const int32_t mk = markAt(q);
            if (mk > 2) return false;
            if (mk == 1 || mk == 2) {
                if (h != 0 && mk != h) return false;
                h = mk;
            }
        }
        int32_t hf = 0;
        for (int32_t q = 0; q < nf; ++q) {
            const int32_t mk = markAt(q);
            if (mk > 2) return false;
            if (mk == 1 || mk == 2) {
                if (hf != 0 && mk != hf) return false;
                hf = mk;
            }
        }
        return hf == 0 || h == 0 || hf == 3 - h;
    }

    bool eliminateOne() {
        Pivot pv;
        if (!search(pv)) {
            eliminated_ = n_;
            return true;
        }
        const bool pair = pv.d != 0;
        int32_t c = pv.c, d = pv.d, ownerC = c, ownerD = d, s;
        if (!pair) {
            unlink(c);
            mark_[c] = -1;
            svsize_[c] = s = std::abs(svsize_[c]);
            eliminated_ += s;
            plink_[c] = dprev_[c] = 0;
        } else {
            s = std::min(std::abs(svsize_[c]), std::abs(svsize_[d]));
            if (std::abs(svsize_[c]) > s) {
                c = splitOff(c, s);
            } else {
                unlink(c);
                plink_[c] = dprev_[c] = 0;
            }
            if (std::abs(svsize_[d]) > s) {
                d = splitOff(d, s);
            } else {
                unlink(d);
                plink_[d] = dprev_[d] = 0;
            }
            mark_[c] = mark_[d] = -1;
            eliminated_ += 2 * s;
        }
        const int32_t name = c;
        const int kind = !pair ? 0 : (svsize_[c] > 0 ? 1 : 2);
        count_ = 0;
        size_ = 0;
        int32_t countD = 0;
        if (pair) {
            scanPivotList(ownerD, 2, s, name, true, d);
            countD = count_;
            scanPivotList(ownerC, 1, s, name, true, d);
        } else {
            scanPivotList(ownerC, 1, s, name, false, 0);
        }
        // Groups: first [1, nf], middle (nf, nf + nm], last the rest.
        int32_t nf = 0, nm = count_;
        if (kind == 1) {
            nm = countD;
        } else if (kind == 2) {
            std::vector<int32_t>& tmp = tmp_;
            tmp.clear();
            for (int32_t q = 1; q <= countD; ++q)
                if (mark_[scratch_[q]] == 2) tmp.push_back(scratch_[q]);
            nf = int32_t(tmp.size());
            for (int32_t q = 1; q <= countD; ++q)
                if (mark_[scratch_[q]] != 2) tmp.push_back(scratch_[q]);
            for (int32_t q = 1; q <= countD; ++q) scratch_[q] = tmp[size_t(q) - 1];
            nm = countD - nf;
        }
        if (pair) {
            pdeg_[d] = -pdeg_[d];
            plink_[d] = dprev_[d] = -c;
        }
        int64_t sizeF = 0, sizeM = 0, sizeL = 0;
        for (int32_t q = 1; q <= count_; ++q) {
            const int64_t sz = std::abs(svsize_[scratch_[q]]);
            if (q <= nf) sizeF += sz;
            else if (q <= nf + nm) sizeM += sz;
            else sizeL += sz;
        }
        if (count_ > 0) absorbCoveredElements(kind, name);
        const int32_t groupStart[3] = {1, nf + 1, nf + nm + 1};
        const int32_t groupEnd[3] = {nf, nf + nm, count_};
        const int64_t visible[3] = {sizeM + sizeL, sizeF + sizeM + sizeL, sizeF + sizeM};
        for (int grp : {kMiddle, kLast, kFirst}) {
            if (grp == kLast)
                for (int32_t q = groupStart[kLast]; q <= groupEnd[kLast]; ++q) mark_[scratch_[q]] = m_;
            if (grp == kFirst) {
                for (int32_t q = groupStart[kLast]; q <= groupEnd[kLast]; ++q) mark_[scratch_[q]] = 1;
                for (int32_t q = groupStart[kFirst]; q <= groupEnd[kFirst]; ++q) mark_[scratch_[q]] = m_;
            }
            const int32_t refKind = grp == kMiddle ? 0 : grp == kLast ? 1 : 2;
            for (int32_t q = groupStart[grp]; q <= groupEnd[grp]; ++q) {
                const int32_t v = scratch_[q];
                if (svsize_[v] == 0) continue;
                if (!updateVariable(v, grp, name + n_ * refKind, visible[grp], pv.cost, name))
                    return false;
            }
        }
        return storeElement(name, nf, nm);
    }

    void absorbCoveredElements(int kind, int32_t name) {
        nextMark();
        for (int32_t q = 1; q <= count_; ++q) {
            const int32_t v = scratch_[q];
            const int32_t base = lptr_[v], len = lstore_[base];
            for (int32_t k = base + 1; k <= base + len; ++k) {
                const int32_t val = lstore_[k];
                if (!isElementEntry(val)) {
                    if (mark_[val] == -1) continue;
                    break;
                }
                const int32_t e = elementOf(val);
                if (mark_[e] >= -1 || mark_[e] == -m_) continue;
                mark_[e] = -m_;
                if (absorbable(e, kind)) {
                    mark_[e] = -1;
                    linkElement(e, name);
                }
            }
        }
    }

    // Degree update and placement of variable v of group grp; ref is its new reference.
    bool updateVariable(int32_t v, int grp, int32_t ref, int64_t visible, double cost, int32_t name) {
        if (grp == kMiddle) svsize_[v] = std::abs(svsize_[v]);
        nextMark();
        int64_t deg = visible;
        int32_t base = lptr_[v];
        const int32_t len = lstore_[base];
        int32_t kept = 0, keptElements = 0;
        bool tail = false;
        const bool cheap = pdeg_[v] > T_;
        for (int32_t k = base + 1; k <= base + len; ++k) {
            const int32_t val = lstore_[k];
            if (!tail && isElementEntry(val)) {
                const int32_t e = elementOf(val);
                if (mark_[e] == -1) continue;
                mark_[e] = -m_;
                if (!cheap) {
                    int32_t from, to;
                    shown(e, kindOf(val), from, to);
                    int64_t added = 0;
                    for (int32_t q = from; q <= to; ++q) {
                        const int32_t w = lstore_[q];
                        if (mark_[w] > m_) {
                            mark_[w] = m_;
                            added += std::abs(svsize_[w]);
                        }
                    }
                    deg += added;
                    if (added == 0 && dprev_[e] == -name) continue;
                    kindOf_[e] = kindOf(val);
                }
                lstore_[base + 1 + kept++] = val;
                ++keptElements;
                continue;
            }
            if (!tail && mark_[val] == -1) continue;
            tail = true;
            if (mark_[val] > m_) {
                mark_[val] = m_;
                deg += std::abs(svsize_[val]);
                lstore_[base + 1 + kept++] = val;
            }
        }
        // Elements kept unread leave the sum short: the degree lost at most the pivot.
        if (cheap) deg = std::max<int64_t>(deg, pdeg_[v]);
        if (kept == len) {
            // Nothing dropped: the list moves to the end with one more slot.
            lstore_[base] = kept;
            if (!makeRoom(kept + 2)) return false;
            base = lptr_[v];
            for (int32_t q = 1; q <= kept; ++q) lstore_[lfree_ + q] = lstore_[base + q];
            base = lfree_;
            lptr_[v] = base;
            lfree_ += kept + 2;
        }
        const int32_t pos = base + 1 + keptElements;
        if (pos <= base + kept) lstore_[base + kept + 1] = lstore_[pos];
        lstore_[pos] = lstore_[base + 1];
        lstore_[base + 1] = ref;
        lstore_[base] = kept + 1;
        if (deg == 0) {
            svsize_[v] = std::abs(svsize_[v]);
            z_ -= svsize_[v];
            deg = 1;
        }
        const int32_t d = int32_t(std::min<int64_t>(deg, n_));
        if (!(cost == 0 || d > T_ || dhead_[d] == 0)) {
            int32_t candidates = 0;
            for (int32_t w = dhead_[d]; w != 0 && candidates < n_; w = plink_[w], ++candidates) {
                if (mergeable(v, w, ref)) {
                    svsize_[v] += svsize_[w];
                    svsize_[w] = 0;
                    lptr_[w] = 0;
                    mark_[w] = -1;
                    pdeg_[v] = d;
                    replaceInList(w, v);
                    pdeg_[w] = 0;
                    dprev_[w] = -v;
                    plink_[w] = -chain_[v];
                    chain_[v] = chain_[w];
                    return true;
                }
            }
        }
        pdeg_[v] = d;
        link(v, d);
        md_ = std::min(md_, d);
        if (svsize_[v] > 0) mdf_ = std::min(mdf_, d);
        return true;
    }

    bool mergeable(int32_t v, int32_t w, int32_t ref) const {
        if ((svsize_[w] > 0) != (svsize_[v] > 0) || svsize_[w] == 0) return false;
        const int32_t base = lptr_[w], len = lstore_[base];
        if (len < 1 || lstore_[base + 1] != ref) return false;
        for (int32_t k = base + 2; k <= base + len; ++k) {
            const int32_t val = lstore_[k];
            const int32_t owner = val > n_ ? elementOf(val) : val;
            const int32_t mk = mark_[owner];
            if (std::abs(int64_t(mk)) > m_) return false;
            if (mk == -m_ && isElementEntry(val) && kindOf_[owner] != kindOf(val)) return false;
        }
        return true;
    }

    bool storeElement(int32_t name, int32_t nf, int32_t nm) {
        int32_t stored = 0;
        for (int32_t q = 1; q <= count_; ++q)
            if (svsize_[scratch_[q]] != 0) ++stored;
        if (stored == 0) {
            lptr_[name] = 0;
            return true;
        }
        if (!makeRoom(stored + 3)) return false;
        const int32_t base = lfree_;
        int32_t out = base + 3, keptFirst = 0, keptLast = 0;
        for (int32_t q = 1; q <= count_; ++q) {
            const int32_t v = scratch_[q];
            if (svsize_[v] == 0) continue;
            if (q <= nf) ++keptFirst;
            else if (q > nf + nm) ++keptLast;
            mark_[v] = m_;
            lstore_[out++] = v;
        }
        lstore_[base] = stored + 2;
        lstore_[base + 1] = keptFirst;
        lstore_[base + 2] = keptLast;
        mark_[name] = -m_;
        lptr_[name] = base;
        lfree_ = out;
        return true;
    }

    int32_t n_;
    Arr1<int32_t> lptr_;
    KArray<int32_t>& lstore_;
    int64_t& lstoreLen_;
    int32_t& lfree_;
    int32_t searchLimit_;
    Arr1<int32_t> pdeg_, svsize_, plink_;
    KOLM_ORDER_INFO& info_;
    KArray<int32_t> mark_, dhead_, dprev_, chain_, scratch_, kindOf_;
    KArray<char> inList_;
    std::vector<int32_t> tmp_;
    int32_t md_ = 1, mdf_ = 1, z_ = 0, m_ = 0, T_ = 3, eliminated_ = 0;
};

}  // namespace

void KOLM_ORD_PIVOT_PAIRS(int32_t n, Arr1<int32_t> lptr, KArray<int32_t>& lstore,
                          int64_t& lstore_len, int32_t& lfree, int32_t pair_search_limit,
                          Arr1<int32_t> pdeg, Arr1<int32_t> svsize, Arr1<int32_t> plink,
                          KOLM_ORDER_INFO& info) {
    PivotPairs pp(n, lptr, lstore, lstore_len, lfree, pair_search_limit, pdeg, svsize, plink, info);
    if (int32_t st = pp.allocate()) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    pp.run();
}

}  // namespace Tarvo::Kolm
