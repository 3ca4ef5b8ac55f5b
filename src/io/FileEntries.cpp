// Interface functions of model, solution and task files, remote tasks and the command
// line.
//
// The readers, writers, task files, remote client and command-line front end are not built
// yet: until they are, these entries report the failure code of their side (-1001 reading,
// -1002 writing, -1201 no connection to the remote service, -1 for the command line). The
// issues that build them replace these definitions.

#include "tarvex.h"

extern "C" {

TVX_API TvxResult Tvx_readProb(Tvx_Mdl*, const char*) { return -1001; }
TVX_API TvxResult Tvx_writeProb(Tvx_Mdl*, const char*) { return -1002; }
TVX_API TvxResult Tvx_writeSoln(Tvx_Mdl*, const char*) { return -1002; }
TVX_API TvxResult Tvx_readTask(Tvx_Mdl*, const char*, int, int, int) { return -1001; }
TVX_API TvxResult Tvx_writeTask(Tvx_Mdl*, const char*, int, int, int) { return -1002; }
TVX_API TvxResult __Tvx_parseTask(Tvx_Mdl*, void*, int, int, int) { return -1001; }

TVX_API TvxResult Tvx_submitTask(Tvx_Mdl*, char* jobId) {
    if (jobId) jobId[0] = '\0';
    return -1201;
}

TVX_API TvxResult Tvx_retrieveTask(Tvx_Mdl*, const char*, char* statusText, int* status, int* code,
                                   int* hasSolution) {
    if (statusText) statusText[0] = '\0';
    if (status) *status = 0;
    if (code) *code = 0;
    if (hasSolution) *hasSolution = 0;
    return -1201;
}

TVX_API int Tvx_startCmd(int, char**) { return -1; }

}  // extern "C"
