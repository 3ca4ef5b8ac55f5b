#pragma once
// The records of the Kolm entry convention: the option records callers pass (C layout),
// the internal option records the modules read, the info records, and the routines that
// fill records with module defaults, convert them and copy them.
//
// Yes/no fields of internal records are 32-bit logicals: true is -1 (all bits set), false
// 0; readers test the lowest bit.
#include <cstddef>
#include <cstdint>

extern "C" {

// What callers pass to the positive-definite entries.
typedef struct KOLM_SPD_OPTIONS {
    int32_t one_based;
    int32_t print_level;
    int32_t msg_unit1;
    int32_t msg_unit2;
    int32_t msg_unit3;
    int32_t amalg_method;
    double amalg_zero_scale;
    int32_t amalg_small_cols;
    int32_t block_size;
    int32_t job_pool_size;
    double pivot_fail_tol;
    double pivot_drop_tol;
    int32_t factor_kind;
    int32_t bucket_capacity;
    int32_t bucket_mode;
    int32_t threads_per_bucket;
    int32_t small_update_width;
    int32_t parallel;
} KOLM_SPD_OPTIONS;

// What callers pass to the indefinite entries.
typedef struct KOLM_SID_OPTIONS {
    int32_t one_based;
    int32_t print_level;
    int32_t msg_unit1;
    int32_t msg_unit2;
    int32_t msg_unit3;
    int32_t amalg_method;
    double amalg_zero_scale;
    int32_t amalg_small_cols;
    int32_t block_size;
    int32_t accept_singular;
    int32_t inner_block_size;
    int32_t job_pool_size;
    double small_pivot;
    double static_pivot;
    double pivot_tol_max;
    double pivot_tol;
    int32_t bucket_capacity;
    int32_t bucket_mode;
    int32_t threads_per_bucket;
    int32_t small_update_width;
    int32_t parallel;
} KOLM_SID_OPTIONS;

// What callers pass to the ordering entry.
typedef struct KOLM_ORDER_OPTIONS {
    int32_t one_based_in;
    int32_t one_based_out;
    int32_t min_workspace;
    int32_t msg_unit1;
    int32_t msg_unit2;
    int32_t msg_unit3;
    int32_t tree_option;
    int32_t print_level;
    int32_t dense_percent;
    int32_t pair_search_limit;
} KOLM_ORDER_OPTIONS;

// Options of the least-squares module (one layout inside and outside).
typedef struct KOLM_LSMR_OPTIONS {
    double tol_a;
    double tol_b;
    double cond_limit;
    int32_t print_mode;
    int32_t iter_limit;
    int32_t pause_steps;
    int32_t local_vectors;
    int32_t lsmr_opt_9;
    int32_t lsmr_opt_10;
    int32_t out_unit;
    int32_t err_unit;
} KOLM_LSMR_OPTIONS;

// Results of the positive-definite entries; the solver state keeps a copy.
typedef struct KOLM_SPD_INFO {
    double log_det;
    int32_t flag;
    int32_t reserved_12;
    int64_t nnz_factor;
    int64_t op_count;
    int32_t num_supernodes;
    int32_t job_pool_used;
    int32_t stat;
    int32_t num_dropped;
} KOLM_SPD_INFO;

typedef struct KOLM_SID_INFO {
    double log_det;
    int32_t det_sign;
    int32_t flag;
    int32_t rank;
    int32_t reserved_20;
    int32_t num_delayed;
    int64_t nnz_factor;
    int64_t op_count;
    int32_t num_negative;
    int32_t num_supernodes;
    int32_t num_unstable;
    int32_t num_perturbed;
    int32_t num_2x2;
    int32_t job_pool_used;
    int32_t stat;
    double min_pivot;
} KOLM_SID_INFO;

typedef struct KOLM_ORDER_INFO {
    int32_t flag;
    int32_t error_detail;
    int32_t stat;
    int32_t spare1;
    int32_t spare2;
    int32_t num_compress;
    int32_t num_singular;
    int64_t workspace_len;
    int32_t error_code;
    int32_t num_dense;
} KOLM_ORDER_INFO;

typedef struct KOLM_LSMR_INFO {
    int32_t flag;
    int32_t itn;
    int32_t stat;
    double normb;
    double normAP;
    double condAP;
    double normr;
    double normAPr;
    double normy;
} KOLM_LSMR_INFO;

// Fill a record with the module defaults.
void KOLM_SPD_DEFAULT_OPTIONS(KOLM_SPD_OPTIONS* options);
void KOLM_SID_DEFAULT_OPTIONS(KOLM_SID_OPTIONS* options);
void KOLM_LSMR_DEFAULT_OPTIONS(KOLM_LSMR_OPTIONS* options);
void KOLM_ORDER_DEFAULT_OPTIONS(KOLM_ORDER_OPTIONS* options);

}  // extern "C"

#define KOLM_RECORD_FIELD(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " moved")
KOLM_RECORD_FIELD(KOLM_SPD_OPTIONS, amalg_zero_scale, 24);
KOLM_RECORD_FIELD(KOLM_SPD_OPTIONS, job_pool_size, 40);
KOLM_RECORD_FIELD(KOLM_SPD_OPTIONS, pivot_fail_tol, 48);
KOLM_RECORD_FIELD(KOLM_SPD_OPTIONS, factor_kind, 64);
KOLM_RECORD_FIELD(KOLM_SPD_OPTIONS, parallel, 84);
static_assert(sizeof(KOLM_SPD_OPTIONS) == 88);
KOLM_RECORD_FIELD(KOLM_SID_OPTIONS, accept_singular, 40);
KOLM_RECORD_FIELD(KOLM_SID_OPTIONS, small_pivot, 56);
KOLM_RECORD_FIELD(KOLM_SID_OPTIONS, pivot_tol, 80);
KOLM_RECORD_FIELD(KOLM_SID_OPTIONS, parallel, 104);
static_assert(sizeof(KOLM_SID_OPTIONS) == 112);
static_assert(sizeof(KOLM_ORDER_OPTIONS) == 40);
KOLM_RECORD_FIELD(KOLM_LSMR_OPTIONS, err_unit, 52);
static_assert(sizeof(KOLM_LSMR_OPTIONS) == 56);
KOLM_RECORD_FIELD(KOLM_SPD_INFO, reserved_12, 12);
KOLM_RECORD_FIELD(KOLM_SPD_INFO, nnz_factor, 16);
KOLM_RECORD_FIELD(KOLM_SPD_INFO, num_supernodes, 32);
KOLM_RECORD_FIELD(KOLM_SPD_INFO, num_dropped, 44);
static_assert(sizeof(KOLM_SPD_INFO) == 48);
KOLM_RECORD_FIELD(KOLM_SID_INFO, reserved_20, 20);
KOLM_RECORD_FIELD(KOLM_SID_INFO, nnz_factor, 32);
KOLM_RECORD_FIELD(KOLM_SID_INFO, job_pool_used, 68);
KOLM_RECORD_FIELD(KOLM_SID_INFO, min_pivot, 80);
static_assert(sizeof(KOLM_SID_INFO) == 88);
KOLM_RECORD_FIELD(KOLM_ORDER_INFO, workspace_len, 32);
KOLM_RECORD_FIELD(KOLM_ORDER_INFO, num_dense, 44);
static_assert(sizeof(KOLM_ORDER_INFO) == 48);
KOLM_RECORD_FIELD(KOLM_LSMR_INFO, normb, 16);
static_assert(sizeof(KOLM_LSMR_INFO) == 64);
#undef KOLM_RECORD_FIELD

namespace Tarvo::Kolm {

using logical32 = int32_t;
inline constexpr logical32 kTrue = -1;
inline constexpr logical32 kFalse = 0;
inline bool isTrue(logical32 v) { return (v & 1) != 0; }
inline logical32 toLogical(bool v) { return v ? kTrue : kFalse; }

// The positive-definite module's options.
struct SPD_OPTIONS_STRUCT {
    int32_t print_level = 0;
    int32_t block_size = 256;
    int32_t amalg_method = 1;
    double amalg_zero_scale = 1.0;
    int32_t amalg_small_cols = 32;
    int32_t job_pool_size = 25000;
    int32_t msg_unit1 = 6;
    int32_t msg_unit2 = 6;
    int32_t msg_unit3 = 6;
    int32_t bucket_capacity = 100;
    int32_t bucket_mode = 1;
    int32_t threads_per_bucket = 2;
    int32_t small_update_width = 8;
    int32_t parallel = 1;
    double pivot_drop_tol = 0.0;
    double pivot_fail_tol = 0.0;
    int32_t factor_kind = 1;
    // L*D*L^T only: when positive, a pivot of magnitude up to this value (zero included) is
    // perturbed to +-static_pivot (its sign, + for zero) and the elimination goes on with it;
    // the indefinite entries run on this. Not settable through the caller's record.
    double static_pivot = 0.0;
};

// The indefinite module's options.
struct SID_OPTIONS_STRUCT {
    logical32 accept_singular = kTrue;
    int32_t print_level = 0;
    int32_t block_size = 256;
    int32_t inner_block_size = 16;
    int32_t amalg_method = 1;
    double amalg_zero_scale = 1.0;
    int32_t amalg_small_cols = 32;
    int32_t job_pool_size = 25000;
    double small_pivot = double(1e-20f);
    double static_pivot = 0.0;
    double pivot_tol_max = 1.0;
    double pivot_tol = double(0.01f);
    int32_t msg_unit1 = 6;
    int32_t msg_unit2 = 6;
    int32_t msg_unit3 = 6;
    int32_t bucket_capacity = 100;
    int32_t bucket_mode = 1;
    int32_t threads_per_bucket = 2;
    int32_t small_update_width = 8;
    int32_t parallel = 1;
};

// The ordering service's options (the caller's last seven fields).
struct ORDER_OPTIONS_STRUCT {
    int32_t msg_unit1 = 6;
    int32_t msg_unit2 = 6;
    int32_t msg_unit3 = 6;
    int32_t print_level = 0;
    int32_t tree_option = 1;
    int32_t dense_percent = 100;
    int32_t pair_search_limit = 10;
};

// Module default info records.
KOLM_SPD_INFO defaultSpdInfo();
KOLM_SID_INFO defaultSidInfo();
KOLM_ORDER_INFO defaultOrderInfo();
KOLM_LSMR_INFO defaultLsmrInfo();

// Conversions of the callers' records into the internal ones (module defaults first,
// then field by field); they hand back the fields that steer the entry itself.
void KOLM_SPD_OPTIONS_TO_INTERNAL(const KOLM_SPD_OPTIONS& in, SPD_OPTIONS_STRUCT& out,
                                  logical32& one_based);
void KOLM_SID_OPTIONS_TO_INTERNAL(const KOLM_SID_OPTIONS& in, SID_OPTIONS_STRUCT& out,
                                  logical32& one_based);
void KOLM_ORDER_OPTIONS_TO_INTERNAL(const KOLM_ORDER_OPTIONS& in, ORDER_OPTIONS_STRUCT& out,
                                    logical32& one_based_in, logical32& one_based_out,
                                    int32_t& min_workspace);

// Field-by-field copies.
void KOLM_SPD_INFO_COPY(const KOLM_SPD_INFO& from, KOLM_SPD_INFO& to);
void KOLM_SID_INFO_COPY(const KOLM_SID_INFO& from, KOLM_SID_INFO& to);
void KOLM_ORDER_INFO_COPY(const KOLM_ORDER_INFO& from, KOLM_ORDER_INFO& to);
void KOLM_LSMR_OPTIONS_COPY(const KOLM_LSMR_OPTIONS& from, KOLM_LSMR_OPTIONS& to);
void KOLM_LSMR_INFO_COPY(const KOLM_LSMR_INFO& from, KOLM_LSMR_INFO& to);

}  // namespace Tarvo::Kolm
