/* A host written in C: builds a small LP through the interface, sets parameters, reads
 * attributes back and frees everything. Exits with 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "tarvex.h"

static int failures = 0;

#define CHECK(cond)                                                     \
    do {                                                                \
        if (!(cond)) {                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

static void quiet(const char* line, void* data) {
    (void)line;
    ++*(int*)data;
}

int main(void) {
    Tvx_Env* env = NULL;
    Tvx_Mdl* model = NULL;
    int lines = 0;
    CHECK(Tvx_createEnv(&env) == 0);
    /* The installation check may report -11 or -12; the model is usable either way. */
    TvxResult created = Tvx_createMdlWithEnv(&model, env);
    CHECK(model != NULL);
    CHECK(created == 0 || created == -11 || created == -12);
    Tvx_setLogToConsole(model, 0);
    Tvx_setLogCallback(model, quiet, &lines);

    /* maximise 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x <= 3,  y >= 0 */
    const double lower[] = {0.0, 0.0}, upper[] = {3.0, 1e20}, obj[] = {3.0, 2.0};
    const char* colNames[] = {"x", "y"};
    CHECK(Tvx_addCols(model, 2, lower, upper, obj, NULL, NULL, NULL, colNames, NULL) == 0);
    const int starts[] = {0, 2, 4}, cols[] = {0, 1, 0, 1};
    const double values[] = {1.0, 1.0, 1.0, 3.0};
    const double lhs[] = {-1e20, -1e20}, rhs[] = {4.0, 6.0};
    const char* rowNames[] = {"cap", "mix"};
    CHECK(Tvx_addRows(model, 2, lhs, rhs, starts, cols, values, rowNames) == 0);
    Tvx_setMaxObjSense(model);

    CHECK(Tvx_setIntParam(model, "Method", 1) == 0);
    CHECK(Tvx_setRealParam(model, "MaxTime", 60.0) == 0);
    CHECK(Tvx_setStrParam(model, "Remote/Desc", "c host") == 0);
    CHECK(Tvx_setIntParam(model, "method", 1) == -4000);
    int method = 0;
    double maxTime = 0.0;
    char desc[16];
    CHECK(Tvx_getIntParam(model, "Method", &method) == 0 && method == 1);
    CHECK(Tvx_getRealParam(model, "MaxTime", &maxTime) == 0 && maxTime == 60.0);
    CHECK(Tvx_getStrParam(model, "Remote/Desc", sizeof desc, desc) == 0 && strcmp(desc, "c host") == 0);

    int count = 0;
    CHECK(Tvx_getIntAttr(model, "NumVars", &count) == 0 && count == 2);
    CHECK(Tvx_getIntAttr(model, "NumConss", &count) == 0 && count == 2);
    CHECK(Tvx_getIntAttr(model, "NumEnts", &count) == 0 && count == 4);
    CHECK(Tvx_getIntAttr(model, "MinSense", &count) == 0 && count == 0);
    double ub[2];
    CHECK(Tvx_getRealAttrArray(model, "UB", 0, 2, ub) == 0 && ub[0] == 3.0 && ub[1] == 1e20);
    double rhsRead = 0.0;
    CHECK(Tvx_getRealAttrIndex(model, "RHS", 1, &rhsRead) == 0 && rhsRead == 6.0);
    char name[8];
    CHECK(Tvx_getStrAttrIndex(model, "ColName", 1, sizeof name, name) == 0 && strcmp(name, "y") == 0);
    CHECK(Tvx_getRowIndex(model, "mix") == 1);
    CHECK(Tvx_setStrAttr(model, "ProbName", "tiny") == 0);
    CHECK(Tvx_getStrAttr(model, "ProbName", sizeof name, name) == 0 && strcmp(name, "tiny") == 0);
    int hasSolution = -1;
    CHECK(Tvx_getIntAttr(model, "HasSolution", &hasSolution) == 0 && hasSolution == 0);
    double objective = 0.0;
    CHECK(Tvx_getRealAttr(model, "PrimalObjVal", &objective) == -3000);
    CHECK(Tvx_getStatus(model) == 0);

    int colStarts[2], rowIndex[4], total = 0;
    double entries[4];
    const int second[] = {1};
    CHECK(Tvx_getCols(model, 1, second, colStarts, rowIndex, entries, 4, &total) == 0);
    CHECK(total == 2 && rowIndex[1] == 1 && entries[1] == 3.0);

    Tvx_Mdl* copy = Tvx_copyMdl(model);
    if (created == 0) {
        CHECK(copy != NULL);
        CHECK(Tvx_getNumElements(copy) == 4);
    }
    Tvx_freeMdl(&copy);

    char text[TVX_EXPLAIN_BUFSIZE];
    Tvx_explainResult(model, -3000, text);
    CHECK(strcmp(text, "Solution is not available.") == 0);
    CHECK(Tvx_getVersion() == 2501);

    Tvx_freeMdl(&model);
    CHECK(model == NULL);
    Tvx_freeEnv(&env);
    CHECK(env == NULL);
    if (failures == 0) printf("C interface program: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
