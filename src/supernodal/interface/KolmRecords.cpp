#include "supernodal/interface/KolmRecords.h"

namespace Tarvo::Kolm {

KOLM_SPD_INFO defaultSpdInfo() {
    KOLM_SPD_INFO info{};
    info.job_pool_used = 25000;
    return info;
}

KOLM_SID_INFO defaultSidInfo() {
    KOLM_SID_INFO info{};
    info.job_pool_used = 25000;
    return info;
}

KOLM_ORDER_INFO defaultOrderInfo() {
    KOLM_ORDER_INFO info{};
    info.num_singular = -1;
    return info;
}

KOLM_LSMR_INFO defaultLsmrInfo() {
    KOLM_LSMR_INFO info{};
    info.normb = info.normAP = info.condAP = info.normr = info.normAPr = info.normy = -1.0;
    return info;
}

void KOLM_SPD_OPTIONS_TO_INTERNAL(const KOLM_SPD_OPTIONS& in, SPD_OPTIONS_STRUCT& out,
                                  logical32& one_based) {
    out = SPD_OPTIONS_STRUCT{};
    out.print_level = in.print_level;
    out.block_size = in.block_size;
    out.amalg_method = in.amalg_method;
    out.amalg_zero_scale = in.amalg_zero_scale;
    out.amalg_small_cols = in.amalg_small_cols;
    out.job_pool_size = in.job_pool_size;
    out.msg_unit1 = in.msg_unit1;
    out.msg_unit2 = in.msg_unit2;
    out.msg_unit3 = in.msg_unit3;
    out.bucket_capacity = in.bucket_capacity;
    out.bucket_mode = in.bucket_mode;
    out.threads_per_bucket = in.threads_per_bucket;
    out.small_update_width = in.small_update_width;
    out.parallel = in.parallel;
    out.pivot_drop_tol = in.pivot_drop_tol;
    out.pivot_fail_tol = in.pivot_fail_tol;
    out.factor_kind = in.factor_kind;
    one_based = toLogical(in.one_based != 0);
}

void KOLM_SID_OPTIONS_TO_INTERNAL(const KOLM_SID_OPTIONS& in, SID_OPTIONS_STRUCT& out,
                                  logical32& one_based) {
    out = SID_OPTIONS_STRUCT{};
    out.accept_singular = toLogical(in.accept_singular != 0);
    out.print_level = in.print_level;
    out.block_size = in.block_size;
    out.inner_block_size = in.inner_block_size;
    out.amalg_method = in.amalg_method;
    out.amalg_zero_scale = in.amalg_zero_scale;
    out.amalg_small_cols = in.amalg_small_cols;
    out.job_pool_size = in.job_pool_size;
    out.small_pivot = in.small_pivot;
    out.static_pivot = in.static_pivot;
    out.pivot_tol_max = in.pivot_tol_max;
    out.pivot_tol = in.pivot_tol;
    out.msg_unit1 = in.msg_unit1;
    out.msg_unit2 = in.msg_unit2;
    out.msg_unit3 = in.msg_unit3;
    out.bucket_capacity = in.bucket_capacity;
    out.bucket_mode = in.bucket_mode;
    out.threads_per_bucket = in.threads_per_bucket;
    out.small_update_width = in.small_update_width;
    out.parallel = in.parallel;
    one_based = toLogical(in.one_based != 0);
}

void KOLM_ORDER_OPTIONS_TO_INTERNAL(const KOLM_ORDER_OPTIONS& in, ORDER_OPTIONS_STRUCT& out,
                                    logical32& one_based_in, logical32& one_based_out,
                                    int32_t& min_workspace) {
    out = ORDER_OPTIONS_STRUCT{};
    out.msg_unit1 = in.msg_unit1;
    out.msg_unit2 = in.msg_unit2;
    out.msg_unit3 = in.msg_unit3;
    out.print_level = in.print_level;
    out.tree_option = in.tree_option;
    out.dense_percent = in.dense_percent;
    out.pair_search_limit = in.pair_search_limit;
    one_based_in = toLogical(in.one_based_in != 0);
    one_based_out = toLogical(in.one_based_out != 0);
    min_workspace = in.min_workspace;
}

void KOLM_SPD_INFO_COPY(const KOLM_SPD_INFO& from, KOLM_SPD_INFO& to) {
    to.log_det = from.log_det;
    to.flag = from.flag;
    to.reserved_12 = from.reserved_12;
    to.nnz_factor = from.nnz_factor;
    to.op_count = from.op_count;
    to.num_supernodes = from.num_supernodes;
    to.job_pool_used = from.job_pool_used;
    to.stat = from.stat;
    to.num_dropped = from.num_dropped;
}

void KOLM_SID_INFO_COPY(const KOLM_SID_INFO& from, KOLM_SID_INFO& to) {
    to.log_det = from.log_det;
    to.det_sign = from.det_sign;
    to.flag = from.flag;
    to.rank = from.rank;
    to.reserved_20 = from.reserved_20;
    to.num_delayed = from.num_delayed;
    to.nnz_factor = from.nnz_factor;
    to.op_count = from.op_count;
    to.num_negative = from.num_negative;
    to.num_supernodes = from.num_supernodes;
    to.num_unstable = from.num_unstable;
    to.num_perturbed = from.num_perturbed;
    to.num_2x2 = from.num_2x2;
    to.job_pool_used = from.job_pool_used;
    to.stat = from.stat;
    to.min_pivot = from.min_pivot;
}

void KOLM_ORDER_INFO_COPY(const KOLM_ORDER_INFO& from, KOLM_ORDER_INFO& to) {
    to.flag = from.flag;
    to.error_detail = from.error_detail;
    to.stat = from.stat;
    to.spare1 = from.spare1;
    to.spare2 = from.spare2;
    to.num_compress = from.num_compress;
    to.num_singular = from.num_singular;
    to.workspace_len = from.workspace_len;
    to.error_code = from.error_code;
    to.num_dense = from.num_dense;
}

void KOLM_LSMR_OPTIONS_COPY(const KOLM_LSMR_OPTIONS& from, KOLM_LSMR_OPTIONS& to) {
    to.tol_a = from.tol_a;
    to.tol_b = from.tol_b;
    to.cond_limit = from.cond_limit;
    to.print_mode = from.print_mode;
    to.iter_limit = from.iter_limit;
    to.pause_steps = from.pause_steps;
    to.local_vectors = from.local_vectors;
    to.lsmr_opt_9 = from.lsmr_opt_9;
    to.lsmr_opt_10 = from.lsmr_opt_10;
    to.out_unit = from.out_unit;
    to.err_unit = from.err_unit;
}

void KOLM_LSMR_INFO_COPY(const KOLM_LSMR_INFO& from, KOLM_LSMR_INFO& to) {
    to.flag = from.flag;
    to.itn = from.itn;
    to.stat = from.stat;
    to.normb = from.normb;
    to.normAP = from.normAP;
    to.condAP = from.condAP;
    to.normr = from.normr;
    to.normAPr = from.normAPr;
    to.normy = from.normy;
}

}  // namespace Tarvo::Kolm

using namespace Tarvo::Kolm;

extern "C" {

void KOLM_SPD_DEFAULT_OPTIONS(KOLM_SPD_OPTIONS* options) {
    if (!options) return;
    const SPD_OPTIONS_STRUCT d;
    options->one_based = 0;
    options->print_level = d.print_level;
    options->msg_unit1 = d.msg_unit1;
    options->msg_unit2 = d.msg_unit2;
    options->msg_unit3 = d.msg_unit3;
    options->amalg_method = d.amalg_method;
    options->amalg_zero_scale = d.amalg_zero_scale;
    options->amalg_small_cols = d.amalg_small_cols;
    options->block_size = d.block_size;
    options->job_pool_size = d.job_pool_size;
    options->pivot_fail_tol = d.pivot_fail_tol;
    options->pivot_drop_tol = d.pivot_drop_tol;
    options->factor_kind = d.factor_kind;
    options->bucket_capacity = d.bucket_capacity;
    options->bucket_mode = d.bucket_mode;
    options->threads_per_bucket = d.threads_per_bucket;
    options->small_update_width = d.small_update_width;
    options->parallel = d.parallel;
}

void KOLM_SID_DEFAULT_OPTIONS(KOLM_SID_OPTIONS* options) {
    if (!options) return;
    const SID_OPTIONS_STRUCT d;
    options->one_based = 0;
    options->print_level = d.print_level;
    options->msg_unit1 = d.msg_unit1;
    options->msg_unit2 = d.msg_unit2;
    options->msg_unit3 = d.msg_unit3;
    options->amalg_method = d.amalg_method;
    options->amalg_zero_scale = d.amalg_zero_scale;
    options->amalg_small_cols = d.amalg_small_cols;
    options->block_size = d.block_size;
    options->accept_singular = isTrue(d.accept_singular) ? 1 : 0;
    options->inner_block_size = d.inner_block_size;
    options->job_pool_size = d.job_pool_size;
    options->small_pivot = d.small_pivot;
    options->static_pivot = d.static_pivot;
    options->pivot_tol_max = d.pivot_tol_max;
    options->pivot_tol = d.pivot_tol;
    options->bucket_capacity = d.bucket_capacity;
    options->bucket_mode = d.bucket_mode;
    options->threads_per_bucket = d.threads_per_bucket;
    options->small_update_width = d.small_update_width;
    options->parallel = d.parallel;
}

void KOLM_LSMR_DEFAULT_OPTIONS(KOLM_LSMR_OPTIONS* options) {
    if (!options) return;
    options->tol_a = 1.4901161193847656e-08;
    options->tol_b = 1.4901161193847656e-08;
    options->cond_limit = 6710886.4;
    options->print_mode = 3;
    options->iter_limit = -1;
    options->pause_steps = -1;
    options->local_vectors = 0;
    options->lsmr_opt_9 = 20;
    options->lsmr_opt_10 = 10;
    options->out_unit = 6;
    options->err_unit = 6;
}

void KOLM_ORDER_DEFAULT_OPTIONS(KOLM_ORDER_OPTIONS* options) {
    if (!options) return;
    const ORDER_OPTIONS_STRUCT d;
    options->one_based_in = 0;
    options->one_based_out = 0;
    options->min_workspace = 0;
    options->msg_unit1 = d.msg_unit1;
    options->msg_unit2 = d.msg_unit2;
    options->msg_unit3 = d.msg_unit3;
    options->tree_option = d.tree_option;
    options->print_level = d.print_level;
    options->dense_percent = d.dense_percent;
    options->pair_search_limit = d.pair_search_limit;
}

}  // extern "C"
