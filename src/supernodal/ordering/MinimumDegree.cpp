// The count-prefixed list form of a symmetric pattern (shared by ordering methods 2 and
// 4) and the minimum-degree ordering of method 2: exact degrees on a quotient graph with
// supervariables and element absorption, and one root supervariable that collects the
// rows found dense and the variables left at the end.
#include <algorithm>
#include <climits>

#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

void KOLM_ORD_BUILD_LISTS(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                          Arr1<int32_t> lptr, Arr1<int32_t> lstore, int32_t list_opts,
                          int32_t* ndiag, Arr1<int32_t> diag_flag) {
    const bool keepDiagonal = (list_opts & 1) == 0;
    if (diag_flag)
        for (int32_t i = 1; i <= n; ++i) diag_flag[i] = -1;
    if (ndiag) *ndiag = 0;
    for (int32_t i = 1; i <= n + 1; ++i) lptr[i] = 0;
    for (int32_t c = 1; c <= n; ++c)
        for (int32_t k = colptr[c]; k < colptr[c + 1]; ++k) {
            const int32_t r = rowind[k];
            if (r == c) {
                if (!keepDiagonal) continue;
                ++lptr[r];
                if (ndiag) ++*ndiag;
                if (diag_flag) diag_flag[r] = 1;
            } else {
                ++lptr[r];
                ++lptr[c];
            }
        }
    // Header of list i right after the last entry of list i-1; lptr(i) at the last entry.
    int32_t header = 1;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t len = lptr[i];
        lstore[header] = len;
        lptr[i] = header + len;
        header += len + 1;
    }
    lptr[n + 1] = n >= 1 ? lptr[n] + 1 : 1;
    for (int32_t c = 1; c <= n; ++c)
        for (int32_t k = colptr[c]; k < colptr[c + 1]; ++k) {
            const int32_t r = rowind[k];
            if (r != c) {
                lstore[lptr[r]--] = c;
                lstore[lptr[c]--] = r;
            } else if (keepDiagonal) {
                lstore[lptr[r]--] = c;
            }
        }
}

int32_t removeRepeatedListEntries(int32_t n, Arr1<int32_t> lptr, Arr1<int32_t> lstore) {
    KArray<int32_t> seen;
    if (int32_t st = seen.allocateFilled(1, n, 0)) return st;
    int32_t out = 1;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t start = lptr[i], len = lstore[start];
        const int32_t header = out++;
        for (int32_t k = start + 1; k <= start + len; ++k) {
            const int32_t v = lstore[k];
            if (seen[v] == i) continue;
            seen[v] = i;
            lstore[out++] = v;
        }
        lstore[header] = out - header - 1;
        lptr[i] = header;
    }
    lptr[n + 1] = out;
    return 0;
}

int32_t KOLM_ORD_COMPRESS_LISTS(int32_t n, Arr1<int32_t> lptr, Arr1<int32_t> lstore,
                                int32_t used, int32_t& ncompress) {
    ++ncompress;
    for (int32_t i = 1; i <= n; ++i)
        if (lptr[i] > 0) {
            const int32_t head = lptr[i];
            lptr[i] = lstore[head];
            lstore[head] = -i;
        }
    int32_t write = 1, moved = 0;
    for (int32_t k = 1; k <= used && moved < n;) {
        if (lstore[k] >= 0) {
            ++k;
            continue;
        }
        const int32_t i = -lstore[k];
        const int32_t len = lptr[i];
        lptr[i] = write;
        lstore[write] = len;
        for (int32_t q = 1; q <= len; ++q) lstore[write + q] = lstore[k + q];
        write += len + 1;
        k += len + 1;
        ++moved;
    }
    return write;
}

namespace {

// The elimination of method 2 on the quotient graph held in lptr/lstore.
class MinimumDegree {
public:
    MinimumDegree(int32_t n, Arr1<int32_t> lptr, KArray<int32_t>& lstore, int64_t& lstoreLen,
                  int32_t& lfree, Arr1<int32_t> nv, int32_t markMax, int32_t& ncompress,
                  double denseRatio, KOLM_ORDER_INFO& info)
        : n_(n), lptr_(lptr), lstore_(lstore), lstoreLen_(lstoreLen), lfree_(lfree), nv_(nv),
          markMax_(markMax), ncompress_(ncompress), denseRatio_(denseRatio), info_(info) {}

    int32_t allocate() {
        int32_t st = 0;
        if ((st = mark_.allocate(n_)) || (st = dhead_.allocate(n_)) || (st = dnext_.allocate(n_)) ||
            (st = dprev_.allocate(n_)))
            return st;
        return 0;
    }

    // False when the list storage could not be grown (flag and stat set).
    bool run() {
        info_.num_dense = 0;
        for (int32_t i = 1; i <= n_; ++i) {
            dhead_[i] = 0;
            nv_[i] = 1;
            mark_[i] = markMax_;
        }
        m_ = markMax_;
        ncompress_ = 0;
        for (int32_t i = 1; i <= n_; ++i) {
            if (lptr_[i] <= 0) {
                ++eliminated_;
                mark_[i] = -1;
                dnext_[i] = dprev_[i] = 0;
            } else {
                link(i, std::min(lstore_[lptr_[i]] + 1, n_));
            }
        }
        for (int32_t pass = 0; pass < n_ && eliminated_ + rootSize_ + 1 < n_; ++pass)
            if (!eliminateOne()) return false;
        joinRemainingToRoot();
        return true;
    }

private:
    bool isRootAlias(int32_t v) const {
        return root_ != 0 && lptr_[v] == -root_ && mark_[root_] > 0;
    }

    void link(int32_t v, int32_t deg) {
        const int32_t h = dhead_[deg];
        dnext_[v] = h;
        dprev_[v] = -deg;
        if (h != 0) dprev_[h] = v;
        dhead_[deg] = v;
    }
    void unlink(int32_t v) {
        const int32_t next = dnext_[v], prev = dprev_[v];
        if (next == 0 && prev == 0) return;
        if (prev < 0)
            dhead_[-prev] = next;
        else
            dnext_[prev] = next;
        if (next != 0) dprev_[next] = prev;
        dnext_[v] = dprev_[v] = 0;
    }
    // v takes w's place in its degree list.
    void replaceInList(int32_t w, int32_t v) {
        const int32_t next = dnext_[w], prev = dprev_[w];
        dnext_[v] = next;
        dprev_[v] = prev;
        if (prev < 0)
            dhead_[-prev] = v;
        else
            dnext_[prev] = v;
        if (next != 0) dprev_[next] = v;
        dnext_[w] = dprev_[w] = 0;
    }

    // Makes room for `needed` more words at lfree: compresses lstore(1..np-1) (the partly
    // built element at np..lfree-1 moves down behind the compacted lists) and, when that is
    // not enough, grows the storage. `reading` are the lists being read, each as (owner,
    // position of the entry being read, last position); they become lists of their own so
    // that reading resumes at their new place. False when the storage cannot grow.
    struct Reading {
        int32_t owner = 0, pos = 0, end = 0;
    };
    bool makeRoom(int32_t needed, Reading* reading, int count) {
        if (int64_t(lfree_) + needed < lstoreLen_) return true;
        for (int q = 0; q < count; ++q) {
            Reading& r = reading[q];
            if (r.owner == 0) continue;
            lstore_[r.pos] = r.end - r.pos;
            lptr_[r.owner] = r.pos;
        }
        const int32_t built = lfree_ - np_;
        const int32_t freePos = KOLM_ORD_COMPRESS_LISTS(n_, lptr_, lstore_.at(1), np_ - 1, ncompress_);
        for (int32_t q = 0; q < built; ++q) lstore_[freePos + q] = lstore_[np_ + q];
        np_ = freePos;
        lfree_ = np_ + built;
        for (int q = 0; q < count; ++q) {
            Reading& r = reading[q];
            if (r.owner == 0) continue;
            r.pos = lptr_[r.owner];
            r.end = r.pos + lstore_[r.pos];
        }
        if (int64_t(lfree_) + needed < lstoreLen_) return true;
        // Still full: grow rather than write past the end.
        int64_t wanted = std::max<int64_t>(int64_t(lfree_) + needed + n_ + 1, lstoreLen_ + lstoreLen_ / 2);
        if (wanted > INT_MAX) wanted = INT_MAX;
        if (int64_t(lfree_) + needed >= wanted) {
            info_.flag = -1;
            info_.stat = kAllocFailed;
            return false;
        }
        int32_t status[3] = {0, 0, 0};
        KOLM_RESIZE_INT_ARRAY(lstore_, lstoreLen_, wanted, status);
        if (status[0] != 0) {
            info_.flag = status[0] == -12 ? -2 : -1;
            info_.stat = status[2] ? status[2] : kAllocFailed;
            return false;
        }
        lstoreLen_ = wanted;
        return true;
    }

    // Adds v (or the root it was merged into) to the element being built.
    bool take(int32_t& entry, Reading* reading, int count) {
        int32_t v = entry;
        if (mark_[v] <= 0) {
            if (!isRootAlias(v)) return true;
            v = entry = root_;
        }
        mark_[v] = 0;
        if (!makeRoom(1, reading, count)) return false;
        lstore_[lfree_++] = v;
        s_ += nv_[v];
        unlink(v);
        return true;
    }

    bool eliminateOne() {
        int32_t deg = md_;
        while (deg <= n_ && dhead_[deg] == 0) ++deg;
        if (deg > n_) {
            // Never expected while variables remain outside the root: stop the loop.
            eliminated_ = n_;
            return true;
        }
        md_ = deg;
        const int32_t p = dhead_[deg];
        unlink(p);
        eliminated_ += nv_[p];
        mark_[p] = -1;
        np_ = lfree_;
        s_ = 0;
        if (!buildElement(p)) return false;
        nv_[p] += s_;
        if (lfree_ == np_) {
            lptr_[p] = 0;
            return true;
        }
        const double t = denseRatio_ * double(n_ - eliminated_);
        const int64_t limit = int64_t(t >= 0 ? t + 0.5 : t - 0.5);
        for (int32_t q = np_; q < lfree_; ++q) {
            const int32_t v = lstore_[q];
            if (v == root_) continue;
            updateVariable(p, v, q, limit);
        }
        return storeElement(p);
    }

    bool buildElement(int32_t p) {
        Reading reading[2];
        Reading& own = reading[0];
        own.owner = p;
        own.pos = lptr_[p];
        own.end = own.pos + lstore_[own.pos];
        for (++own.pos; own.pos <= own.end; ++own.pos) {
            const int32_t e = lstore_[own.pos];
            if (mark_[e] <= -2) {
                Reading& el = reading[1];
                el.owner = e;
                el.pos = lptr_[e];
                el.end = el.pos + lstore_[el.pos];
                for (++el.pos; el.pos <= el.end; ++el.pos)
                    if (!take(lstore_[el.pos], reading, 2)) return false;
                el.owner = 0;
                lptr_[e] = -p;
                mark_[e] = -1;
            } else if (mark_[e] > 0 || isRootAlias(e)) {
                for (; own.pos <= own.end; ++own.pos)
                    if (!take(lstore_[own.pos], reading, 1)) return false;
                break;
            }
        }
        return true;
    }

    void nextMark() {
        if (m_ <= 2) {
            for (int32_t i = 1; i <= n_; ++i) {
                if (mark_[i] > 0) mark_[i] = markMax_;
                else if (mark_[i] < -1) mark_[i] = -markMax_;
            }
            m_ = markMax_;
        }
        --m_;
    }

    // Degree update of variable v of the new element of p (v at position q of the element).
    void updateVariable(int32_t p, int32_t v, int32_t q, int64_t limit) {
        nextMark();
        int64_t deg = s_;
        const int32_t base = lptr_[v], len = lstore_[base];
        int32_t kept = 0, keptElements = 0;
        bool elementPart = true;
        for (int32_t k = base + 1; k <= base + len; ++k) {
            int32_t e = lstore_[k];
            if (mark_[e] == -1) {
                if (!(root_ != 0 && lptr_[e] == -root_ && mark_[root_] != -1)) continue;
                e = root_;
                elementPart = false;
            }
            if (elementPart && mark_[e] <= -2) {
                bool added = false, inside = true;
                const int32_t eb = lptr_[e];
                for (int32_t j = eb + 1; j <= eb + lstore_[eb]; ++j) {
                    const int32_t w = lstore_[j];
                    if (mark_[w] > m_) {
                        deg += nv_[w];
                        mark_[w] = m_;
                        added = true;
                    }
                    if (mark_[w] != 0) inside = false;
                }
                if (!added && inside) {
                    mark_[e] = -1;
                    lptr_[e] = -p;
                    continue;
                }
                mark_[e] = -m_;
                lstore_[base + 1 + kept++] = e;
                ++keptElements;
                continue;
            }
            elementPart = false;
            if (isRootAlias(e) || (root_ != 0 && lptr_[e] == -root_)) e = root_;
            if (mark_[e] > m_) {
                deg += nv_[e];
                mark_[e] = m_;
                lstore_[base + 1 + kept++] = e;
            }
        }
        if (deg < limit) {
            // p first; the old first entry to the first variable's slot, that variable last.
            const int32_t pos = base + 1 + keptElements;
            if (pos <= base + kept) lstore_[base + kept + 1] = lstore_[pos];
            lstore_[pos] = lstore_[base + 1];
            lstore_[base + 1] = p;
            lstore_[base] = kept + 1;
            const int32_t d = int32_t(std::min<int64_t>(deg, n_));
            for (int32_t w = dhead_[d]; w != 0; w = dnext_[w]) {
                const int32_t wb = lptr_[w];
                if (wb <= 0 || lstore_[wb] < 1 || lstore_[wb + 1] != p) break;
                bool same = true;
                for (int32_t j = wb + 1; j <= wb + lstore_[wb] && same; ++j) {
                    const int32_t x = lstore_[j];
                    same = (mark_[x] < 0 ? -int64_t(mark_[x]) : mark_[x]) <= m_;
                }
                if (!same) continue;
                mark_[w] = -1;
                lptr_[w] = -v;
                nv_[v] += nv_[w];
                nv_[w] = 0;
                replaceInList(w, v);
                return;
            }
            link(v, d);
            md_ = std::min(md_, d);
            return;
        }
        ++info_.num_dense;
        if (root_ == 0) {
            root_ = v;
            lptr_[v] = 0;
            rootSize_ = nv_[v];
        } else {
            lstore_[q] = root_;
            lptr_[v] = -root_;
            nv_[root_] += nv_[v];
            nv_[v] = 0;
            mark_[v] = -1;
            rootSize_ = nv_[root_];
        }
    }

    // Compacts the new element (entries with nv 0 leave) and writes its header.
    bool storeElement(int32_t p) {
        int32_t count = 0;
        for (int32_t q = np_; q < lfree_; ++q) {
            const int32_t v = lstore_[q];
            if (nv_[v] == 0) continue;
            mark_[v] = m_;
            lstore_[np_ + count++] = v;
        }
        lfree_ = np_ + count;
        // The header takes the first entry's word, which moves behind the last one.
        if (!makeRoom(1, nullptr, 0)) return false;
        if (count > 0) lstore_[np_ + count] = lstore_[np_];
        lstore_[np_] = count;
        lptr_[p] = np_;
        mark_[p] = -m_;
        lfree_ = np_ + count + 1;
        return true;
    }

    void joinRemainingToRoot() {
        for (int32_t i = 1; i <= n_; ++i) {
            if (dnext_[i] == 0 && dprev_[i] == 0) continue;
            dnext_[i] = dprev_[i] = 0;
            if (root_ == 0) {
                root_ = i;
                lptr_[i] = 0;
            } else {
                lptr_[i] = -root_;
            }
            rootSize_ += nv_[i];
            nv_[i] = 0;
        }
        for (int32_t i = 1; i <= n_; ++i)
            if (lptr_[i] > 0) lptr_[i] = -root_;
        if (rootSize_ > 0) nv_[root_] = rootSize_;
    }

    int32_t n_;
    Arr1<int32_t> lptr_;
    KArray<int32_t>& lstore_;
    int64_t& lstoreLen_;
    int32_t& lfree_;
    Arr1<int32_t> nv_;
    int32_t markMax_;
    int32_t& ncompress_;
    double denseRatio_;
    KOLM_ORDER_INFO& info_;
    KArray<int32_t> mark_, dhead_, dnext_, dprev_;
    int32_t m_ = 0, md_ = 1, root_ = 0, rootSize_ = 0, eliminated_ = 0, np_ = 0;
    int64_t s_ = 0;
};

}  // namespace

void KOLM_ORD_MINIMUM_DEGREE(int32_t n, Arr1<int32_t> lptr, KArray<int32_t>& lstore,
                             int64_t& lstore_len, int32_t& lfree, Arr1<int32_t> nv,
                             int32_t mark_max, int32_t& ncompress, double dense_ratio,
                             KOLM_ORDER_INFO& info) {
    MinimumDegree md(n, lptr, lstore, lstore_len, lfree, nv, mark_max, ncompress, dense_ratio, info);
    if (int32_t st = md.allocate()) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    md.run();
}

}  // namespace Tarvo::Kolm
