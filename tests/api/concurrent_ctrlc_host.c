/* A host written in C with its own SIGINT handler solves models on 8 threads at once (LPs
 * by simplex and interior point, QPs, an SDP). The library listens for Ctrl-C while its
 * solves run; after each round of overlapping solves the host's handler must be in force
 * again, and every result must be the one the model gives when solved alone. Then one SIGINT
 * comes while solves run: it stops solves that run then, and every solve that starts after
 * it still ends with its own answer. Exits with 0 when every check holds. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tarvex.h"

enum { kThreads = 8, kRounds = 20, kSolvesPerThread = 3, kKinds = 4 };

static int failures = 0;
static pthread_mutex_t failureLock = PTHREAD_MUTEX_INITIALIZER;

static void fail(const char* what, int round, int kind) {
    pthread_mutex_lock(&failureLock);
    fprintf(stderr, "round %d, model kind %d: %s\n", round, kind, what);
    ++failures;
    pthread_mutex_unlock(&failureLock);
}

static volatile sig_atomic_t hostPresses = 0;
static void hostHandler(int signal) {
    (void)signal;
    ++hostPresses;
}

/* The press phase: whether the press was made, and how many solves have logged a line of
 * their solve (the library listens for Ctrl-C from the start of a solve). */
static pthread_mutex_t pressLock = PTHREAD_MUTEX_INITIALIZER;
static int pressed = 0;
static int solvesListening = 0;

typedef struct {
    int solving; /* Tvx_solveProb runs */
    int logged;  /* it has logged a line */
} Listening;

static void quiet(const char* line, void* data) {
    Listening* listening = (Listening*)data;
    (void)line;
    if (!listening || !listening->solving || listening->logged) return;
    listening->logged = 1;
    pthread_mutex_lock(&pressLock);
    ++solvesListening;
    pthread_mutex_unlock(&pressLock);
}

static char sdpFile[256];

/* An assignment LP of n x n columns with costs from a fixed formula. */
static void buildAssignment(Tvx_Mdl* model, int n, int quadratic) {
    const int cols = n * n;
    double* lower = calloc((size_t)cols, sizeof(double));
    double* upper = malloc((size_t)cols * sizeof(double));
    double* cost = malloc((size_t)cols * sizeof(double));
    int* starts = malloc((size_t)(2 * n + 1) * sizeof(int));
    int* index = malloc((size_t)(2 * cols) * sizeof(int));
    double* ones = malloc((size_t)(2 * cols) * sizeof(double));
    double* sides = malloc((size_t)(2 * n) * sizeof(double));
    int i, j, e = 0;
    for (j = 0; j < cols; ++j) {
        upper[j] = 1.0;
        cost[j] = (double)((j * 37 + 11) % 23) + 1.0;
    }
    Tvx_addCols(model, cols, lower, upper, cost, NULL, NULL, NULL, NULL, NULL);
    for (i = 0; i < n; ++i) { /* rows: each i assigned once */
        starts[i] = e;
        for (j = 0; j < n; ++j) index[e] = i * n + j, ones[e++] = 1.0;
    }
    for (j = 0; j < n; ++j) { /* columns: each j taken once */
        starts[n + j] = e;
        for (i = 0; i < n; ++i) index[e] = i * n + j, ones[e++] = 1.0;
    }
    starts[2 * n] = e;
    for (i = 0; i < 2 * n; ++i) sides[i] = 1.0;
    Tvx_addRows(model, 2 * n, sides, sides, starts, index, ones, NULL);
    if (quadratic) { /* a convex diagonal term on every column */
        for (j = 0; j < cols; ++j) index[j] = j, ones[j] = 0.5 + (double)(j % 5);
        Tvx_setQuadraticElements(model, cols, index, index, ones);
    }
    free(lower), free(upper), free(cost), free(starts), free(index), free(ones), free(sides);
}

/* The max-cut relaxation of a cycle of n nodes as an SDPA file. */
static int writeCycleSdp(const char* path, int n) {
    FILE* f = fopen(path, "w");
    int i;
    if (!f) return -1;
    fprintf(f, "%d\n1\n%d\n", n, n);
    for (i = 0; i < n; ++i) fprintf(f, "1 ");
    fprintf(f, "\n");
    for (i = 1; i <= n; ++i) {
        const int next = i % n + 1;
        fprintf(f, "0 1 %d %d -0.25\n", i < next ? i : next, i < next ? next : i);
        fprintf(f, "%d 1 %d %d 1\n", i, i, i);
    }
    return fclose(f);
}

typedef struct {
    int status;
    double objective;
} Outcome;

/* Solves one model of the given kind; 0 when the solve and the attribute reads worked. */
static int solveKind(int kind, Outcome* out) {
    Listening listening = {0, 0};
    Tvx_Mdl* model = NULL;
    int code = -1;
    if (Tvx_createMdl(&model) != 0 && !model) return -1;
    Tvx_setLogToConsole(model, 0);
    Tvx_setLogCallback(model, quiet, &listening);
    Tvx_setIntParam(model, "NumThreads", 1);
    switch (kind) {
    case 0: buildAssignment(model, 24, 0), Tvx_setIntParam(model, "Method", 1); break;
    case 1: buildAssignment(model, 24, 0), Tvx_setIntParam(model, "Method", 2); break;
    case 2: buildAssignment(model, 16, 1); break;
    default: code = Tvx_readProb(model, sdpFile); break;
    }
    listening.solving = 1;
    if (kind < 3 || code == 0) code = Tvx_solveProb(model);
    listening.solving = 0;
    if (listening.logged) {
        pthread_mutex_lock(&pressLock);
        --solvesListening;
        pthread_mutex_unlock(&pressLock);
    }
    out->status = Tvx_getStatus(model);
    if (code == 0) code = Tvx_getRealAttr(model, "PrimalObjVal", &out->objective);
    Tvx_freeMdl(&model);
    return code;
}

static Outcome alone[kKinds];
static pthread_barrier_t start;
static int round_ = 0;

static void* worker(void* arg) {
    const int id = (int)(size_t)arg;
    int s;
    pthread_barrier_wait(&start);
    for (s = 0; s < kSolvesPerThread; ++s) {
        const int kind = (id + s) % kKinds;
        Outcome got;
        if (solveKind(kind, &got) != 0) {
            fail("the solve failed", round_, kind);
            continue;
        }
        if (got.status != alone[kind].status ||
            fabs(got.objective - alone[kind].objective) > 1e-9 * (1.0 + fabs(alone[kind].objective)))
            fail("the result differs from the lone solve", round_, kind);
    }
    return NULL;
}

enum { kSolvesAfterPress = 3 };
static int solvesAfter = 0, stoppedBefore = 0;

/* Solves until kSolvesAfterPress solves that started after the press are done. */
static void* pressWorker(void* arg) {
    const int id = (int)(size_t)arg;
    int s, after = 0;
    for (s = 0; after < kSolvesAfterPress; ++s) {
        const int kind = (id + s) % kKinds;
        Outcome got;
        int startedAfter, code;
        pthread_mutex_lock(&pressLock);
        startedAfter = pressed;
        pthread_mutex_unlock(&pressLock);
        code = solveKind(kind, &got);
        pthread_mutex_lock(&failureLock);
        if (startedAfter) {
            ++after;
            ++solvesAfter;
        } else if (code == -9002) {
            ++stoppedBefore;
        }
        pthread_mutex_unlock(&failureLock);
        if (!startedAfter && (code == 0 || code == -9002)) continue;
        if (code != 0) {
            fail(startedAfter ? "a solve that started after the press failed" : "a solve failed", -2, kind);
            continue;
        }
        if (got.status != alone[kind].status ||
            fabs(got.objective - alone[kind].objective) > 1e-9 * (1.0 + fabs(alone[kind].objective)))
            fail("a solve that started after the press differs from the lone solve", -2, kind);
    }
    return NULL;
}

/* One press while solves of 8 threads run. */
static void pressWhileSolving(void) {
    pthread_t threads[kThreads];
    struct timespec pause = {0, 1000000};
    int k, waited, listening = 0;
    for (k = 0; k < kThreads; ++k) pthread_create(&threads[k], NULL, pressWorker, (void*)(size_t)k);
    for (waited = 0; waited < 20000 && listening < kThreads / 2; ++waited) {
        nanosleep(&pause, NULL);
        pthread_mutex_lock(&pressLock);
        listening = solvesListening;
        pthread_mutex_unlock(&pressLock);
    }
    if (listening < kThreads / 2) fail("the solves did not start", -2, -1);
    raise(SIGINT);
    pthread_mutex_lock(&pressLock);
    pressed = 1;
    pthread_mutex_unlock(&pressLock);
    for (k = 0; k < kThreads; ++k) pthread_join(threads[k], NULL);
    if (hostPresses != 0) fail("the host's handler took the press made while solves ran", -2, -1);
    if (stoppedBefore == 0) fail("no solve running at the press ended -9002", -2, -1);
    if (solvesAfter != kThreads * kSolvesAfterPress) fail("solves after the press are missing", -2, -1);
    printf("one press: %d solves running at the press ended -9002; %d that started after it ended with their "
           "own answer\n",
           stoppedBefore, solvesAfter);
}

static int hostHandlerInForce(void) {
    struct sigaction now;
    sigaction(SIGINT, NULL, &now);
    return now.sa_handler == hostHandler;
}

int main(void) {
    char folder[] = "/tmp/tarvex-ctrlc-host-XXXXXX";
    struct sigaction host;
    pthread_t threads[kThreads];
    int k;
    if (!mkdtemp(folder)) return 2;
    snprintf(sdpFile, sizeof sdpFile, "%s/cycle.dat-s", folder);
    if (writeCycleSdp(sdpFile, 40) != 0) return 2;

    memset(&host, 0, sizeof host);
    host.sa_handler = hostHandler;
    sigemptyset(&host.sa_mask);
    sigaction(SIGINT, &host, NULL);

    for (k = 0; k < kKinds; ++k) {
        if (solveKind(k, &alone[k]) != 0 || alone[k].status != 1) fail("the lone solve is not optimal", -1, k);
        if (!hostHandlerInForce()) fail("the host's handler is gone after a lone solve", -1, k);
    }
    pthread_barrier_init(&start, NULL, kThreads);
    for (round_ = 0; round_ < kRounds && failures == 0; ++round_) {
        for (k = 0; k < kThreads; ++k) pthread_create(&threads[k], NULL, worker, (void*)(size_t)k);
        for (k = 0; k < kThreads; ++k) pthread_join(threads[k], NULL);
        if (!hostHandlerInForce()) fail("the host's handler is gone after overlapping solves", round_, -1);
    }
    pthread_barrier_destroy(&start);

    if (failures == 0) pressWhileSolving();
    if (!hostHandlerInForce()) fail("the host's handler is gone after the press", -2, -1);

    /* The host's handler takes the press itself; the process lives on. */
    raise(SIGINT);
    if (hostPresses != 1) fail("the host's handler did not take the press", -1, -1);

    unlink(sdpFile);
    rmdir(folder);
    if (failures == 0) printf("concurrent solves with a host handler: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
