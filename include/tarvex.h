/* Tarvex: mathematical optimisation solver, C interface. */
#ifndef TARVEX_H
#define TARVEX_H

#include <stdint.h>

#if defined(TARVEX_BUILDING)
#define TVX_API __attribute__((visibility("default")))
#else
#define TVX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result code of every interface function: 0 success, negative failure. */
typedef int32_t TvxResult;

/* Opaque handles; the host owns every handle it is given. */
typedef struct Tvx_Env Tvx_Env;
typedef struct Tvx_Mdl Tvx_Mdl;

/* Buffer size that Tvx_explainResult and Tvx_explainStatus need (longest text and its zero). */
#define TVX_EXPLAIN_BUFSIZE 128

/* Version and banner. */
TVX_API int Tvx_getVersion(void);
TVX_API void Tvx_getBanner(char* buffer, int length);

/* Texts of result codes; the model handle is not used and may be null. */
TVX_API void Tvx_explainResult(Tvx_Mdl* model, TvxResult code, char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* TARVEX_H */
