// Approximate minimum degree ordering on a quotient graph (supervariables, element
// absorption, aggressive absorption, mass elimination, supervariable detection by
// hashing), with rows found dense by a statistical test on the mean degree taken out
// first and ordered last, and rows without neighbours ordered first.
//
// Quotient graph: a principal variable i has nv(i) > 0 (negated while it belongs to the
// element being built); an element (eliminated pivot) e has elen(e) = -(its first
// position); a variable merged into another or absorbed has nv = 0, elen = 0 and pe = -(the
// vertex it went into). A variable's list in iw holds its elen(i) elements, then its
// variables. The output array order serves as elen during the run.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

namespace {

class ApproxMinDegree {
public:
    ApproxMinDegree(int32_t n, int64_t iwlen, Arr1<int32_t> pe, int32_t pfree, Arr1<int32_t> len,
                    Arr1<int32_t> iw, Arr1<int32_t> elen, const int32_t* control)
        : n_(n), iwlen_(iwlen), pe_(pe), len_(len), iw_(iw), elen_(elen), pfree_(pfree),
          denseMode_(control[3]), markerLimit_(control[4] - n) {}

    // Allocates the work arrays; an allocation status.
    int32_t allocate() {
        int32_t st = 0;
        if ((st = nv_.allocate(n_)) || (st = last_.allocate(n_)) || (st = degree_.allocate(n_)) ||
            (st = head_.allocate(n_)) || (st = next_.allocate(n_)) || (st = w_.allocate(n_)))
            return st;
        return 0;
    }

    void run() {
        for (int32_t i = 1; i <= n_; ++i) {
            degree_[i] = len_[i];
            head_[i] = last_[i] = 0;
            nv_[i] = 1;
        }
        wflg_ = 2;
        hashModulus_ = std::max(n_ - 1, 1);
        if (denseMode_ >= 1) detectDenseRows();
        if (eliminateEmptyRows()) {
            fileInDegreeLists();
            while (nel_ < n_)
                if (!eliminateNextPivot()) break;
            // Never expected: principal variables left in no list take the last positions.
            for (int32_t i = 1; i <= n_ && nel_ < n_; ++i)
                if (nv_[i] > 0 && elen(i) >= 0) {
                    elen(i) = -(nel_ + 1);
                    nel_ += nv_[i];
                }
        }
        assignPositions();
    }

    int32_t compressions() const { return compressions_; }
    int32_t denseRows() const { return ndense_; }

private:
    int32_t& pe(int32_t i) { return pe_[i]; }
    int32_t& elen(int32_t i) { return elen_[i]; }
    bool isDense(int32_t i) { return degree_[i] > 2 * n_; }

    void pushDegreeList(int32_t i, int32_t deg) {
        next_[i] = head_[deg];
        if (head_[deg] != 0) last_[head_[deg]] = i;
        last_[i] = 0;
        head_[deg] = i;
    }
    void unlinkDegreeList(int32_t i) {
        const int32_t prev = last_[i], following = next_[i];
        if (following != 0) last_[following] = prev;
        if (prev != 0)
            next_[prev] = following;
        else
            head_[degree_[i]] = following;
    }
    void resetMarkers() {
        for (int32_t x = 1; x <= n_; ++x)
            if (w_[x] != 0) w_[x] = 1;
        wflg_ = 2;
    }

    // Rows of degree d and above are dense as long as removing one more of them would
    // lower the mean degree of the remaining non-empty rows by at least
    // mean/(m - 1) + 40 ln(m)/m.
    void detectDenseRows() {
        double sum = 0.0;
        int32_t nempty = 0;
        bool pushed = false;
        for (int32_t i = 1; i <= n_; ++i) {
            if (len_[i] >= 1) {
                next_[i] = head_[len_[i]];
                head_[len_[i]] = i;
                sum += len_[i];
                pushed = true;
            } else {
                ++nempty;
            }
        }
        double mean = n_ > nempty ? sum / double(n_ - nempty) : 0.0;
        if (pushed && mean != 0.0) {
            int32_t d = n_, g = head_[n_];
            for (;;) {
                if (nempty + ndense_ == n_ - 1 || nempty + ndense_ == n_ - 2) break;
                if (g != 0) {
                    const int32_t following = next_[g];
                    head_[d] = following;
                    const int32_t c = degree_[g];
                    if (c >= 1 && c < d) {
                        next_[g] = head_[c];
                        head_[c] = g;
                    } else if (c == d) {
                        for (int32_t p = pe(g); p < pe(g) + len_[g]; ++p) {
                            const int32_t v = iw_[p];
                            if (degree_[v] == 1) {
                                degree_[v] = 0;
                                ++nempty;
                            } else if (degree_[v] <= 2 * n_) {
                                --degree_[v];
                            }
                        }
                        degree_[g] = c + 2 * n_ + 1;
                        pe(g) = 0;
                        sum -= 2.0 * c;
                        ++ndense_;
                        mean = nempty + ndense_ == n_ ? 0.0 : sum / double(n_ - nempty - ndense_);
                    }
                    g = following;
                    if (mean == 0.0) break;
                } else {
                    const int32_t dn = d - 1;
                    const int32_t m = n_ - nempty - ndense_ - 1;
                    const float fm = float(m), fm1 = float(m - 1);
                    const double decrease = mean - (sum - 2.0 * dn) / double(fm);
                    const double threshold =
                        mean / double(fm1) + 40.0 * double(std::log(fm)) / double(fm);
                    if (!(decrease >= threshold) || dn == 0 || mean == 0.0) break;
                    d = dn;
                    g = head_[dn];
                }
            }
        }
        // Take the dense rows out of every other list.
        for (int32_t i = 1; i <= n_; ++i) {
            if (isDense(i)) continue;
            if (degree_[i] < 1) {
                len_[i] = 0;
                pe(i) = 0;
                continue;
            }
            const int32_t start = pe(i);
            int32_t kept = 0;
            for (int32_t p = start; p < start + len_[i]; ++p)
                if (degree_[iw_[p]] <= 2 * n_ + 1) iw_[start + kept++] = iw_[p];
            len_[i] = degree_[i] = kept;
            if (kept == 0) pe(i) = 0;
        }
    }

    // Rows without neighbours take the first positions. False when every row was empty.
    bool eliminateEmptyRows() {
        for (int32_t i = 1; i <= n_; ++i) {
            head_[i] = last_[i] = next_[i] = 0;
            nv_[i] = 1;
        }
        for (int32_t i = 1; i <= n_; ++i) {
            if (len_[i] == 0 && degree_[i] == 0) {
                elen(i) = -(++nel_);
                pe(i) = 0;
                w_[i] = 0;
            } else {
                elen(i) = 0;
                w_[i] = 1;
            }
        }
        return nel_ < n_;
    }

    void fileInDegreeLists() {
        for (int32_t i = 1; i <= n_; ++i) {
            if (degree_[i] <= 0) continue;
            pushDegreeList(i, isDense(i) && denseMode_ >= 0 ? n_ : degree_[i]);
        }
        mindeg_ = 1;
        lemax_ = 0;
    }

    // Dense rows at the end: moved from the top list to the list of the degree they had
    // when found dense, isolated. False when no vertex is left in any list.
    bool releaseDenseRows() {
        int32_t g = head_[n_];
        if (g == 0) return false;
        head_[n_] = 0;
        mindeg_ = n_;
        while (g != 0) {
            const int32_t following = next_[g];
            const int32_t c = degree_[g] - 2 * n_ - 1;
            pushDegreeList(g, c);
            degree_[g] = 1;
            pe(g) = 0;
            elen(g) = 0;
            len_[g] = 0;
            mindeg_ = std::min(mindeg_, c);
            g = following;
        }
        return true;
    }

    // Garbage collection of iw while the new element is built at the end: the unread rest
    // of me's list and of element e's list become lists of their own, every list moves to
    // the front in order of position, and the part of the element already built follows.
    void compress(int32_t me, int32_t e, int32_t& p, int32_t knt1, int32_t& pj, int32_t rest,
                  int32_t& pme1) {
        pe(me) = p;
        len_[me] -= knt1;
        if (len_[me] == 0) pe(me) = 0;
        pe(e) = pj;
        len_[e] = rest;
        if (len_[e] == 0) pe(e) = 0;
        ++compressions_;
        for (int32_t j = 1; j <= n_; ++j) {
            const int32_t start = pe(j);
            if (start > 0) {
                pe(j) = iw_[start];
                iw_[start] = -j;
            }
        }
        int64_t src = 1, dst = 1;
        const int64_t end = pme1 - 1;
        while (src <= end) {
            const int32_t j = -iw_[src++];
            if (j <= 0) continue;
            iw_[dst] = pe(j);
            pe(j) = int32_t(dst++);
            for (int32_t t = 0; t < len_[j] - 1; ++t) iw_[dst + t] = iw_[src + t];
            dst += len_[j] - 1;
            src += len_[j] - 1;
        }
        const int32_t built = int32_t(dst);
        for (int64_t s = pme1; s < pfree_; ++s) iw_[dst++] = iw_[s];
        pme1 = built;
        pfree_ = int32_t(dst);
        pj = pe(e);
        p = pe(me);
    }

    bool eliminateNextPivot() {
        int32_t deg = mindeg_;
        while (deg <= n_ - 1 && head_[deg] <= 0) ++deg;
        if (deg > n_ - 1) return releaseDenseRows();
        mindeg_ = deg;
        const int32_t me = head_[deg];
        head_[deg] = next_[me];
        if (next_[me] != 0) last_[next_[me]] = 0;
        const int32_t elenme = elen(me);
        elen(me) = -(nel_ + 1);
        int32_t nvpiv = nv_[me];
        nel_ += nvpiv;
        nv_[me] = -nvpiv;
        int32_t degme = 0;

        // The new element Lme: me's variables and those of its elements, each once.
        int32_t pme1, pme2;
        auto take = [&](int32_t i, int32_t nvi) {
            degme += nvi;
            nv_[i] = -nvi;
            unlinkDegreeList(i);
        };
        if (elenme == 0) {
            pme1 = pe(me);
            pme2 = pme1 - 1;
            for (int32_t p = pme1; p < pme1 + len_[me]; ++p) {
                const int32_t i = iw_[p];
                if (nv_[i] > 0) {
                    take(i, nv_[i]);
                    iw_[++pme2] = i;
                }
            }
        } else {
            int32_t p = pe(me);
            pme1 = pfree_;
            const int32_t slenme = len_[me] - elenme;
            for (int32_t knt1 = 1; knt1 <= elenme + 1; ++knt1) {
                int32_t e, pj, ln;
                if (knt1 > elenme) {
                    e = me;
                    pj = p;
                    ln = slenme;
                } else {
                    e = iw_[p++];
                    pj = pe(e);
                    ln = len_[e];
                }
                for (int32_t knt2 = 1; knt2 <= ln; ++knt2) {
                    const int32_t i = iw_[pj++];
                    if (nv_[i] <= 0) continue;
                    if (pfree_ > iwlen_) compress(me, e, p, knt1, pj, ln - knt2, pme1);
                    take(i, nv_[i]);
                    iw_[pfree_++] = i;
                }
                if (e != me) {
                    pe(e) = -me;
                    w_[e] = 0;
                }
            }
            pme2 = pfree_ - 1;
        }
        degree_[me] = degme;
        pe(me) = pme1;
        len_[me] = pme2 - pme1 + 1;

        if (wflg_ > markerLimit_) resetMarkers();

        // Scan 1: w(e) - wflg = |Le \ Lme| for every element met.
        for (int32_t pme = pme1; pme <= pme2; ++pme) {
            const int32_t i = iw_[pme];
            const int32_t eln = elen(i);
            if (eln <= 0) continue;
            const int32_t nvi = -nv_[i];
            for (int32_t p = pe(i); p < pe(i) + eln; ++p) {
                const int32_t e = iw_[p];
                if (w_[e] >= wflg_)
                    w_[e] -= nvi;
                else if (w_[e] != 0)
                    w_[e] = degree_[e] + wflg_ - nvi;
            }
        }

        // Scan 2: approximate external degrees, aggressive absorption, mass elimination,
        // hashing of the remaining lists.
        for (int32_t pme = pme1; pme <= pme2; ++pme) {
            const int32_t i = iw_[pme];
            const int32_t p1 = pe(i), p2 = p1 + elen(i) - 1;
            int32_t pn = p1;
            uint32_t hash = 0;
            int32_t degext = 0;
            for (int32_t p = p1; p <= p2; ++p) {
                const int32_t e = iw_[p];
                if (w_[e] == 0) continue;
                const int32_t dext = w_[e] - wflg_;
                if (dext > 0) {
                    degext += dext;
                    iw_[pn++] = e;
                    hash += uint32_t(e);
                } else {
                    pe(e) = -me;
                    w_[e] = 0;
                }
            }
            elen(i) = pn - p1 + 1;
            const int32_t p3 = pn, p4 = p1 + len_[i];
            for (int32_t p = p2 + 1; p < p4; ++p) {
                const int32_t j = iw_[p];
                if (nv_[j] <= 0) continue;
                degext += nv_[j];
                iw_[pn++] = j;
                hash += uint32_t(j);
            }
            if (elen(i) == 1 && p3 == pn) {
                // Nothing but me is left: i is eliminated together with me.
                pe(i) = -me;
                const int32_t nvi = -nv_[i];
                degme -= nvi;
                nvpiv += nvi;
                nel_ += nvi;
                nv_[i] = 0;
                elen(i) = 0;
                continue;
            }
            degree_[i] = std::min(degree_[i], degext);
            iw_[pn] = iw_[p3];
            iw_[p3] = iw_[p1];
            iw_[p1] = me;
            len_[i] = pn - p1 + 1;
            const int32_t h = std::abs(int32_t(hash) % hashModulus_) + 1;
            if (head_[h] <= 0) {
                next_[i] = -head_[h];
                head_[h] = -i;
            } else {
                next_[i] = last_[head_[h]];
                last_[head_[h]] = i;
            }
            last_[i] = h;
        }
        degree_[me] = degme;
        lemax_ = std::max(lemax_, degme);
        wflg_ += lemax_;
        if (wflg_ >= markerLimit_) resetMarkers();

        // Supervariable detection: within each hash bucket, variables with identical lists
        // (after me) merge.
        for (int32_t pme = pme1; pme <= pme2; ++pme) {
            int32_t i = iw_[pme];
            if (nv_[i] >= 0 || degree_[i] > n_) continue;
            const int32_t h = last_[i];
            if (head_[h] < 0) {
                i = -head_[h];
                head_[h] = 0;
            } else if (head_[h] > 0) {
                i = last_[head_[h]];
                last_[head_[h]] = 0;
            } else {
                i = 0;
            }
            while (i != 0 && next_[i] != 0) {
                const int32_t ln = len_[i], eln = elen(i);
                for (int32_t p = pe(i) + 1; p < pe(i) + ln; ++p) w_[iw_[p]] = wflg_;
                int32_t jlast = i, j = next_[i];
                while (j != 0) {
                    bool same = len_[j] == ln && elen(j) == eln;
                    for (int32_t p = pe(j) + 1; same && p < pe(j) + ln; ++p)
                        same = w_[iw_[p]] == wflg_;
                    if (same) {
                        pe(j) = -i;
                        nv_[i] += nv_[j];
                        nv_[j] = 0;
                        elen(j) = 0;
                        j = next_[j];
                        next_[jlast] = j;
                    } else {
                        jlast = j;
                        j = next_[j];
                    }
                }
                ++wflg_;
                i = next_[i];
            }
        }

        // Finalise: the remaining variables of Lme return to the degree lists.
        int32_t p = pme1;
        const int32_t nleft = n_ - nel_;
        for (int32_t pme = pme1; pme <= pme2; ++pme) {
            const int32_t i = iw_[pme];
            const int32_t nvi = -nv_[i];
            if (nvi <= 0) continue;
            nv_[i] = nvi;
            if (degree_[i] <= n_) {
                const int32_t d = std::max(1, std::min(degree_[i] + degme - nvi, nleft - nvi));
                pushDegreeList(i, d);
                mindeg_ = std::min(mindeg_, d);
                degree_[i] = d;
            }
            iw_[p++] = i;
        }
        nv_[me] = nvpiv + degme;
        len_[me] = p - pme1;
        if (len_[me] == 0) {
            pe(me) = 0;
            w_[me] = 0;
        }
        if (elenme != 0) pfree_ = p;
        return true;
    }

    // Merged and mass-eliminated vertices take the positions just before their pivot, in
    // the order in which the walks reach them; the pivot itself comes last.
    void assignPositions() {
        for (int32_t i = 1; i <= n_; ++i) {
            if (elen(i) != 0) continue;
            int32_t e = i;
            while (elen(e) >= 0) e = -pe(e);
            int32_t k = -elen(e);
            for (int32_t j = i; j != e;) {
                const int32_t up = -pe(j);
                pe(j) = -e;
                if (elen(j) == 0) elen(j) = k++;
                j = up;
            }
            elen(e) = -k;
        }
        for (int32_t i = 1; i <= n_; ++i) elen(i) = std::abs(elen(i));
    }

    int32_t n_;
    int64_t iwlen_;
    Arr1<int32_t> pe_, len_, iw_, elen_;
    KArray<int32_t> nv_, last_, degree_, head_, next_, w_;
    int32_t pfree_;
    int32_t denseMode_;
    int32_t markerLimit_;
    int32_t wflg_ = 2, mindeg_ = 1, lemax_ = 0, nel_ = 0, hashModulus_ = 1;
    int32_t ndense_ = 0, compressions_ = 0;
};

}  // namespace

void KOLM_ORD_APPROX_MIN_DEGREE(int32_t n, int64_t iwlen, Arr1<int32_t> pe, int32_t& pfree,
                                Arr1<int32_t> len, Arr1<int32_t> iw, Arr1<int32_t> order,
                                const int32_t* control, KOLM_ORDER_INFO& info) {
    ApproxMinDegree amd(n, iwlen, pe, pfree, len, iw, order, control);
    if (int32_t st = amd.allocate()) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    amd.run();
    info.stat = 0;
    info.num_compress = amd.compressions();
    info.num_singular = -1;
    info.num_dense = amd.denseRows();
}

}  // namespace Tarvo::Kolm
