#pragma once
// The calling thread's OpenMP thread count for a scope. BLAS (the OpenMP variant of OpenBLAS)
// follows the same count, so this is also how many threads a BLAS call in the scope may use.
// The count belongs to the calling thread alone: two solves on two threads set their own.

namespace Tarvo {

class OpenMpThreadScope {
public:
    // Sets the count to `threads` (a count below 1 leaves it as it is) until the scope ends,
    // whichever way it ends; then the count from before comes back.
    explicit OpenMpThreadScope(int threads);
    ~OpenMpThreadScope();
    OpenMpThreadScope(const OpenMpThreadScope&) = delete;
    OpenMpThreadScope& operator=(const OpenMpThreadScope&) = delete;

private:
    int previous_;
};

// The number of threads, at most `threads`, that a run can use under the process's limit on
// its address space (RLIMIT_AS; without one, `threads`): the OpenMP run time ends the process
// when it cannot create a thread, and each worker takes its stack and a heap of its own. The
// workers get at most a quarter of the address space left now; at least 1.
int fittingOpenMpTeam(int threads);

}  // namespace Tarvo
