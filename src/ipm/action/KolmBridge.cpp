#include "ipm/action/KolmBridge.h"

#include "supernodal/Kolm.h"

namespace Tarvo {
namespace {

// ---- The built-in indefinite table: the supernodal solver's indefinite entries --------------

void sidAnalyze(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm, void** handle,
                const void* options, void* info) {
    KOLM_SID_ANALYZE(n, colptr, rowind, perm, handle, static_cast<const KOLM_SID_OPTIONS*>(options),
                     static_cast<KOLM_SID_INFO*>(info));
}
void sidFactorize(int32_t n, const int32_t* colptr, const int32_t* rowind, const double* values, const int32_t* perm,
                  void** handle, const void* options, void* info) {
    KOLM_SID_FACTORIZE(n, colptr, rowind, values, perm, handle, static_cast<const KOLM_SID_OPTIONS*>(options),
                       static_cast<KOLM_SID_INFO*>(info));
}
void sidSolve(int32_t job, int32_t nrhs, int32_t n, double* rhs, const int32_t* perm, void** handle,
              const void* options, void* info) {
    KOLM_SID_SOLVE(job, nrhs, n, rhs, perm, handle, static_cast<const KOLM_SID_OPTIONS*>(options),
                   static_cast<KOLM_SID_INFO*>(info));
}
void sidRelease(void** handle, const void* options) {
    KOLM_SID_FREE(handle, static_cast<const KOLM_SID_OPTIONS*>(options));
}
void lsmrRelease(void** handle) { KOLM_LSMR_FREE(handle); }

const KolmSidEntryTable kBuiltInSid = {sidAnalyze, sidFactorize, sidSolve, sidRelease, lsmrRelease};

std::atomic<const KolmSidEntryTable*> gSidEntries{&kBuiltInSid};

const KolmSidEntryTable& sid() { return *gSidEntries.load(std::memory_order_acquire); }

KOLM_SPD_OPTIONS spdOptions(const KolmControl& c, int32_t last) {
    KOLM_SPD_OPTIONS o;
    o.one_based = c.oneBased;
    o.print_level = c.printLevel;
    o.msg_unit1 = c.outputStreams[0];
    o.msg_unit2 = c.outputStreams[1];
    o.msg_unit3 = c.outputStreams[2];
    o.amalg_method = c.heuristicLevel;
    o.amalg_zero_scale = c.realOption;
    o.amalg_small_cols = c.sizeOptions[0];
    o.block_size = c.sizeOptions[1];
    o.job_pool_size = c.workspaceSize;
    o.pivot_fail_tol = c.skipPivotParameter;
    o.pivot_drop_tol = c.skipPivotTolerance;
    o.factor_kind = c.llt;
    o.bucket_capacity = c.trailingOptions[0];
    o.bucket_mode = c.trailingOptions[1];
    o.threads_per_bucket = c.trailingOptions[2];
    o.small_update_width = c.trailingOptions[3];
    o.parallel = last;
    return o;
}

KOLM_SID_OPTIONS sidOptions(const KolmControl& c, int32_t last) {
    KOLM_SID_OPTIONS o;
    o.one_based = c.oneBased;
    o.print_level = c.printLevel;
    o.msg_unit1 = c.outputStreams[0];
    o.msg_unit2 = c.outputStreams[1];
    o.msg_unit3 = c.outputStreams[2];
    o.amalg_method = c.heuristicLevel;
    o.amalg_zero_scale = c.realOption;
    o.amalg_small_cols = c.sizeOptions[0];
    o.block_size = c.sizeOptions[1];
    o.accept_singular = c.sidOptions[0];
    o.inner_block_size = c.sidOptions[1];
    o.job_pool_size = c.workspaceSize;
    o.small_pivot = c.smallPivot;
    o.static_pivot = c.staticPivotTolerance;
    o.pivot_tol_max = c.sidTolerances[0];
    o.pivot_tol = c.sidTolerances[1];
    o.bucket_capacity = c.trailingOptions[0];
    o.bucket_mode = c.trailingOptions[1];
    o.threads_per_bucket = c.trailingOptions[2];
    o.small_update_width = c.trailingOptions[3];
    o.parallel = last;
    return o;
}

void copyBack(const KOLM_SPD_INFO& s, KolmInfo& info) {
    info.code = s.flag;
    info.auxCount = s.stat;
    info.auxValue = s.log_det;
    info.auxCount2 = s.reserved_12;
    info.factorNonzeros = s.nnz_factor;
    info.factorFlops = s.op_count;
    info.auxCount3 = s.num_supernodes;
    info.workspaceNeeded = s.job_pool_used;
    info.skippedPivots = s.num_dropped;
}

void copyBack(const KOLM_SID_INFO& s, KolmInfo& info) {
    info.code = s.flag == -7 ? -8 : s.flag;
    info.auxCount = s.stat;
    info.auxValue = s.log_det;
    info.sidCount1 = s.det_sign;
    info.sidCount2 = s.rank;
    info.auxCount2 = s.reserved_20;
    info.delayedPivots = s.num_delayed;
    info.factorNonzeros = s.nnz_factor;
    info.factorFlops = s.op_count;
    info.sidCount3 = s.num_negative;
    info.auxCount3 = s.num_supernodes;
    info.unstablePivots = s.num_unstable;
    info.perturbedPivots = s.num_perturbed;
    info.twoByTwoPivots = s.num_2x2;
    info.workspaceNeeded = s.job_pool_used;
    info.sidValue = s.min_pivot;
}

constexpr int32_t kUnknownKind = -9999;

}  // namespace

const KolmSidEntryTable* kolmRegisterSidEntries(const KolmSidEntryTable* table) {
    return gSidEntries.exchange(table ? table : &kBuiltInSid, std::memory_order_acq_rel);
}

void kolmSetDefaultControl(KolmControl* control) {
    KOLM_SPD_OPTIONS spd;
    KOLM_SPD_DEFAULT_OPTIONS(&spd);
    KOLM_LSMR_OPTIONS lsmr;
    KOLM_LSMR_DEFAULT_OPTIONS(&lsmr);
    KolmControl& c = *control;
    c.kind = 0;
    c.oneBased = spd.one_based;
    c.printLevel = spd.print_level;
    c.outputStreams[0] = spd.msg_unit1;
    c.outputStreams[1] = spd.msg_unit2;
    c.outputStreams[2] = spd.msg_unit3;
    c.trailingOptions[0] = spd.bucket_capacity;
    c.trailingOptions[1] = spd.bucket_mode;
    c.trailingOptions[2] = spd.threads_per_bucket;
    c.trailingOptions[3] = spd.small_update_width;
    c.parallelSolve = 1;
    c.heuristicLevel = spd.amalg_method;
    c.realOption = spd.amalg_zero_scale;
    c.sizeOptions[0] = spd.amalg_small_cols;
    c.sizeOptions[1] = spd.block_size;
    c.workspaceSize = spd.job_pool_size;
    c.skipPivotParameter = spd.pivot_fail_tol;
    c.skipPivotTolerance = spd.pivot_drop_tol;
    c.llt = spd.factor_kind;
    c.lsmrReals[0] = lsmr.tol_a;
    c.lsmrReals[1] = lsmr.tol_b;
    c.lsmrReals[2] = lsmr.cond_limit;
    const int32_t ints[6] = {lsmr.print_mode, lsmr.iter_limit, lsmr.pause_steps,
                             lsmr.local_vectors, lsmr.lsmr_opt_9, lsmr.lsmr_opt_10};
    for (int k = 0; k < 6; ++k) c.lsmrInts[k] = ints[k];
    c.gmresRestart = 0;
    c.iterationLimit = 50;
    c.gmresScheme = 2;
    c.gmresVariant = 0;
    c.iterationTolerance = 1e-5;
    c.iterationLimit2 = 50;
    c.iterationFlag = 1;
    c.iterationTolerance2 = 1e-5;
    c.iterationBound = 1e7;
}

void kolmCopyControl(const KolmControl* from, KolmControl* to) {
    const KolmControl& f = *from;
    KolmControl& t = *to;
    t.kind = f.kind;
    t.oneBased = f.oneBased;
    t.printLevel = f.printLevel;
    for (int k = 0; k < 3; ++k) t.outputStreams[k] = f.outputStreams[k];
    t.orderingMethod = f.orderingMethod;
    t.heuristicLevel = f.heuristicLevel;
    t.realOption = f.realOption;
    t.sizeOptions[0] = f.sizeOptions[0];
    t.sizeOptions[1] = f.sizeOptions[1];
    t.workspaceSize = f.workspaceSize;
    t.skipPivotParameter = f.skipPivotParameter;
    t.skipPivotTolerance = f.skipPivotTolerance;
    t.llt = f.llt;
    t.sidOptions[0] = f.sidOptions[0];
    t.sidOptions[1] = f.sidOptions[1];
    t.smallPivot = f.smallPivot;
    t.staticPivotTolerance = f.staticPivotTolerance;
    t.sidTolerances[0] = f.sidTolerances[0];
    t.sidTolerances[1] = f.sidTolerances[1];
    for (int k = 0; k < 3; ++k) t.lsmrReals[k] = f.lsmrReals[k];
    for (int k = 0; k < 6; ++k) t.lsmrInts[k] = f.lsmrInts[k];
}

void kolmOrder(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm, const KolmControl* control,
               KolmInfo* info) {
    if (control->orderingMethod == 0) {
        const int32_t base = control->oneBased != 0 ? 1 : 0;
        for (int32_t i = 0; i < n; ++i) perm[i] = i + base;
        info->code = 0;
        return;
    }
    KOLM_ORDER_OPTIONS o;
    KOLM_ORDER_DEFAULT_OPTIONS(&o);
    if (control->oneBased != 0) o.one_based_in = o.one_based_out = 1;
    o.print_level = control->printLevel;
    KOLM_ORDER_INFO oi{};
    KOLM_ORDER(control->orderingMethod, n, colptr, rowind, perm, &o, &oi);
    const int32_t s = oi.flag;
    info->code = s < 0 ? s - 10 : s > 0 ? s + 10 : 0;
}

void kolmAnalyze(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm, KolmHandle* handle,
                 const KolmControl* control, KolmInfo* info) {
    if (control->kind == 0) {
        const KOLM_SPD_OPTIONS o = spdOptions(*control, 1);
        KOLM_SPD_INFO s{};
        KOLM_SPD_ANALYZE(n, colptr, rowind, perm, handle, &o, &s);
        copyBack(s, *info);
    } else if (control->kind == 1) {
        const KOLM_SID_OPTIONS o = sidOptions(*control, 1);
        KOLM_SID_INFO s{};
        sid().analyze(n, colptr, rowind, perm, handle, &o, &s);
        copyBack(s, *info);
    } else {
        info->code = kUnknownKind;
    }
}

void kolmFactorize(int32_t n, const int32_t* colptr, const int32_t* rowind, const double* values, const int32_t* perm,
                   KolmHandle* handle, const KolmControl* control, KolmInfo* info, double spdValue) {
    if (control->kind == 0) {
        const KOLM_SPD_OPTIONS o = spdOptions(*control, 1);
        KOLM_SPD_INFO s{};
        KOLM_SPD_FACTORIZE(n, colptr, rowind, values, perm, handle, &o, &s, spdValue);
        copyBack(s, *info);
    } else if (control->kind == 1) {
        const KOLM_SID_OPTIONS o = sidOptions(*control, 1);
        KOLM_SID_INFO s{};
        sid().factorize(n, colptr, rowind, values, perm, handle, &o, &s);
        copyBack(s, *info);
    } else {
        info->code = kUnknownKind;
    }
}

void kolmSolve(int32_t job, int32_t nrhs, int32_t n, double* rhs, const int32_t* perm, KolmHandle* handle,
               const KolmControl* control, KolmInfo* info) {
    if (control->kind == 0) {
        const KOLM_SPD_OPTIONS o = spdOptions(*control, control->parallelSolve);
        KOLM_SPD_INFO s{};
        KOLM_SPD_SOLVE(job, nrhs, n, rhs, perm, handle, &o, &s);
        copyBack(s, *info);
    } else if (control->kind == 1) {
        const KOLM_SID_OPTIONS o = sidOptions(*control, control->parallelSolve);
        KOLM_SID_INFO s{};
        sid().solve(job, nrhs, n, rhs, perm, handle, &o, &s);
        copyBack(s, *info);
    } else {
        info->code = kUnknownKind;
    }
}

void kolmSparseSolve(int32_t nnzIn, int32_t* indicesIn, const double* valuesIn, const int32_t* perm,
                     const int32_t* inversePerm, int32_t* nnzOut, int32_t* indicesOut, double* valuesOut, double* work,
                     KolmHandle* handle, const KolmControl* control, KolmInfo* info) {
    if (control->kind != 0) {
        info->code = kUnknownKind;
        return;
    }
    const KOLM_SPD_OPTIONS o = spdOptions(*control, 1);
    KOLM_SPD_INFO s{};
    KOLM_SPD_SPARSE_SOLVE(nnzIn, indicesIn, valuesIn, perm, inversePerm, nnzOut, indicesOut, valuesOut, work, handle,
                          &o, &s);
    copyBack(s, *info);
}

void kolmFree(KolmHandle* handle, const KolmControl* control) {
    if (control->kind == 0) {
        const KOLM_SPD_OPTIONS o = spdOptions(*control, 1);
        KOLM_SPD_FREE(handle, &o);
    } else if (control->kind == 1) {
        const KOLM_SID_OPTIONS o = sidOptions(*control, 1);
        sid().release(handle, &o);
    } else {
        sid().lsmrRelease(handle);
    }
}

}  // namespace Tarvo
