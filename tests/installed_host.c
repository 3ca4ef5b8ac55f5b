/* A host written in C against an installed copy of the library (the install test compiles
 * it with the installed header and links it to the installed library): it reads the model
 * named by its argument, solves it with console logging off and checks the optimum given as
 * the second argument, the log reaching its callback. The third argument is the code model
 * creation must give (-11 where the test leaves TARVEX_HOME unset: the model solves all the
 * same). The install test checks that nothing reaches standard output. Exits with 0 when every
 * check holds. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "tarvex.h"

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static void countLine(const char* line, void* data) {
    (void)line;
    ++*(int*)data;
}

int main(int argc, char** argv) {
    Tvx_Mdl* model = NULL;
    int lines = 0;
    double objective = 0.0;
    if (argc < 4) {
        fprintf(stderr, "usage: installed_host model optimum creation-code\n");
        return 2;
    }
    CHECK(Tvx_createMdl(&model) == atoi(argv[3]));
    CHECK(model != NULL);
    if (!model) return 1;
    CHECK(Tvx_setLogToConsole(model, 0) == 0);
    CHECK(Tvx_setLogCallback(model, countLine, &lines) == 0);
    CHECK(Tvx_readProb(model, argv[1]) == 0);
    CHECK(Tvx_solveProb(model) == 0);
    CHECK(Tvx_getStatus(model) == 1);
    CHECK(Tvx_getRealAttr(model, "PrimalObjVal", &objective) == 0);
    CHECK(fabs(objective - atof(argv[2])) <= 1e-6 * (1.0 + fabs(objective)));
    CHECK(lines > 0);
    Tvx_freeMdl(&model);
    fprintf(stderr, "objective %.10g, %d log lines, %d failed checks\n", objective, lines, failures);
    return failures == 0 ? 0 : 1;
}
