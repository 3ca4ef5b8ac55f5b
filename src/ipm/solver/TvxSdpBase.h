#pragma once
// The semidefinite solvers of the interior-point framework. TvxSdpBase keeps the whole
// semidefinite program in its own block form,
//
//     minimise <C, X>  subject to  <A_i, X> = b_i (i = 1..m),  X positive semidefinite,
//     maximise b'y     subject to  sum y_i A_i + Z = C,        Z positive semidefinite,
//
// where X, Z, C and every A_i share one block-diagonal layout (diagonal blocks: non-negative
// variables; dense blocks: symmetric matrix variables). It runs the framework's solver
// protocol: the driver creates a class through its factory, creates the actions, loads the
// conic model (which the base turns into the block form, checks and classifies), computes a
// start, runs the class's iterations, and every run ends through the summary, which settles
// the final point, hands it to the framework's iterate and prints the six DIMACS measures.
//
// Four classes share the base: TvxSdpIps (interior-point iterations), TvxSdpSsn (no
// iteration: the summary of its start), TvxSdpAls (augmented-Lagrangian loop) and TvxSdpLrs
// (low-rank loop).
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/algebra/TvxMatGen.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/model/TvxSdpIpsParams.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {

class TvxIpsModelConic;
class TvxIpsLinSol;
class TvxIpsLinSys;

inline constexpr const char* kTvxSdpBaseUnit = "src/Ips/Solver/TvxSdpBase";
inline constexpr const char* kTvxSdpIpsUnit = "src/Ips/Solver/TvxSdpIps";
inline constexpr const char* kTvxSdpSsnUnit = "src/Ips/Solver/TvxSdpSsn";
inline constexpr const char* kTvxSdpAlsUnit = "src/Ips/Solver/TvxSdpAls";
inline constexpr const char* kTvxSdpLrsUnit = "src/Ips/Solver/TvxSdpLrs";

// The structural class of a semidefinite program, found before solving.
enum SdpProblemClass : int32_t {
    kSdpClassGeneral = 0,
    kSdpClassMaxCut = 1,
    kSdpClassBisection = 2,
    kSdpClassBoundedOffDiagonal = 3,
    kSdpClassShape4 = 4,  // one dense block of order 800, no diagonal block, 3380 constraints
    kSdpClassShape5 = 5,  // at most one diagonal block, 5478 constraints, 29997529 model columns
    kSdpClassUnitTrace = 6,
    kSdpClassUnitTraceDenseC = 7,
    kSdpClassUnitTraceLarge = 8,
};

// Start kinds of makeStartingPoint.
enum SdpStartKind : int32_t {
    kSdpStartTrivial = 0,
    kSdpStartAggressive = 1,
    kSdpStartAggressiveAlt = 3,
    kSdpStartMaxCut = -101,
    kSdpStartBisection = -102,
};

// Data-check failures of prepare.
inline constexpr int32_t kSdpCNotSymmetric = -9010;
inline constexpr int32_t kSdpOrdersDoNotAddUp = -9011;
inline constexpr int32_t kSdpBadConstraint = -9013;
// The analysis of a sparse Schur pattern failed.
inline constexpr int32_t kSdpSchurAnalysisFailed = -8000;
// The result of a run whose iteration body the library does not hold.
inline constexpr int32_t kSdpSolverNotAvailable = -9012;

class TvxSdpBase : public TvxIpsBase {
public:
    explicit TvxSdpBase(TvxIpsContext* ctx);
    ~TvxSdpBase() override;

    // ---- The framework's protocol ----
    // The model, linear-system, Free, Start, Stop, Stat, Disp, Merit, Direct, Update and Stgy
    // holders (no progress and no refinement holder); the first failing code.
    int createHolders() override;
    // Solver settings, the conic model, then setUp; the result becomes the status. A fatal
    // error inside becomes its code.
    int loadModel(int32_t kind, const TvxIpsModelDataLinear* data) override;
    // Installs the Ctrl-C guard, turns "Ips/Action/Start/Type" into a start kind (startKind)
    // and builds the start. 0; an unknown kind raises TvxFatalError -1.
    int computeStart() override;
    // Solver settings, the stopping, statistics and display actions set up again, then the
    // run; TvxFatalError -1 once the iteration storage has been released.
    int resume() override;
    // The block work matrices, the per-thread matrices and the packed best point and inverse
    // factors freed (X, Z, y, the problem and the result stay); a later resume is refused.
    void releaseIterationStorage() override;
    // The Lanczos basis for blocks of total order n, kept between step lengths; null when it
    // cannot be allocated (lanczosStepLength then reports it).
    double* stepLengthBasis(int32_t n);
    // At the end of a run, once its summary no longer needs them: every iteration matrix but
    // the first work matrix (the summary's measures use it) freed before the solution is
    // handed over, so that the hand-over's vectors take their place; a later resume is
    // refused. Set by the run that ends through the summary.
    virtual void releaseForHandOver();
    // How many of the three further work matrices the solver's iterations use (prepare
    // allocates those only): all three unless a class says otherwise.
    virtual int32_t extraWorkMatrixCount() const { return 3; }
    bool releaseAtHandOver = false;
    // tearDown, then the model released.
    int resetActions() override;
    // The model object and the holders freed; safe to repeat.
    int freeHolders() override;
    // The run summary (printSummary) with the given status; 0.
    int finish(int status) override;
    int32_t sdpStructureClass() const override { return problemClass; }

    // ---- Operations of the semidefinite solvers ----
    // 1 when the class's iterates stay inside the cone (its summary then skips the
    // eigenvalue measures).
    virtual int iteratesStayInterior() = 0;
    // Settles the actions, loads the block form (loadProblem), allocates the iterate,
    // prepares and checks (prepare), reads the parameters; resets the actions that the SDP
    // iterations do not use and lets the conic model free its data. The first failing code.
    virtual int setUp();
    // The sign of the extra constraint list m + 1 that holds C (the low-rank solver's -C,
    // the self-dual iteration's C), or 0 for none: -1 for "Model/Solver" 5, else 0.
    virtual double objectiveListSign() const;
    // Builds blocks, C, b and the constraint lists from the loaded conic model. 0; raises
    // TvxFatalError -1 for a model the block form cannot take (second-order cones, linear
    // columns that are neither non-negative nor bounded in [0, u] ahead of the cones, entries
    // outside their block) and -2 when memory is short.
    virtual int loadProblem();
    // X and Z shaped like C, y of m + 1 doubles. 0 or -2.
    virtual int allocateIterate();
    virtual int freeIterate();
    // Work storage, record analysis, patterns, data checks, class detection and the norms of
    // b and C. 0, -2, or a data-check code (-9010, -9011, -9013).
    virtual int prepare();
    // The parameter record reset and its five stopping values read; then printProfile and
    // the record printed. 0 or the profile's code.
    virtual int readParameters();
    virtual int printProfile() { return 0; }
    // Linear systems and actions reset, then freeWork and freeProblem; the first failing
    // code.
    virtual int tearDown();
    virtual int freeWork();
    virtual int freeProblem();
    // X, Z, y, tau, kappa for the start kind (0 trivial, 1 and 3 aggressive, -101 MAX-CUT,
    // -102 BISECTION); another kind raises TvxFatalError -1.
    virtual void makeStartingPoint(int32_t kind);
    // The start kind of this class for the value of "Ips/Action/Start/Type".
    virtual int32_t startKind(int32_t type) = 0;

    // Ends a run: settles the final point (the best one unless the run converged or
    // certified infeasibility), hands X, Z and y to the statistics action's iterate, stores
    // the status and prints the summary with the DIMACS measures.
    void printSummary(int32_t status);
    // The summary's correction of a primal-dual best point whose dual objective b'y lies below
    // its primal one <C, X> (in the minimisation the solver runs, whatever the model's sense):
    // true when it changed the point. It needs the step-length search of the interior-point
    // iterations, which supply it; the base applies none.
    virtual bool gapTweak() { return false; }

    // ---- Set-up steps (prepare) ----
    int classifyConstraintBlocks();
    int analyseLowRank();
    int linkSameBlockRecords();
    int findFirstBlockRecords();
    int buildBlockPatterns();
    void printSparsityReport();
    int checkObjective();
    int checkConstraints();
    int detectProblemClass();
    void detectUnitTraceClass();
    void detectBoundedOffDiagonalClass();

    // ---- The Schur matrix ----
    // The storage of the Schur matrix for the run, once, by sparsityLevel: > 0 the sparse
    // pattern built (by the method's pattern rule) and analysed, the level kept; -1 decided
    // by the rules SP1 (constraint count) and SP1.1-SP1.3 (data density), SP2 (entries of a
    // constraint's first record), SP3 (pattern density, the pattern built) and SP4 (the
    // factor's density and cost, the pattern analysed), leaving 0 or 1; at 0 the dense
    // matrix is sized schurOrder x schurOrder (schurData points at it). linSol and linSys
    // receive the analysed solver and its system. 0, a pattern routine's or the solver's
    // code, or kSdpSchurAnalysisFailed when the analysis reports a status other than 10002; a
    // method name other than the interior-point and augmented-Lagrangian ones raises
    // TvxFatalError -1, a failed sizing of the dense matrix its code.
    int prepareSchurMatrix(TvxIpsLinSol*& linSol, TvxIpsLinSys*& linSys);
    // Frees the dense Schur matrix (a run's set-up sizes it again).
    void releaseSchurMatrix();
    // Scales the Schur matrix in its storage (the sparse pattern's or the dense matrix's
    // scaling), s (1-based) the row and column factors. The scaling routine's result.
    int scaleSchurMatrix(int32_t sparse, int32_t scaling, int32_t norm, TvxMatGen& dense, TvxMatCmp& pattern,
                         double* s);

    // ---- Measures, stops and certificates ----
    double primalObjectiveOf(const SdpBlockStructure& x, double* inner, double s, int32_t modelSense);
    double dualObjectiveOf(const double* yv, double* inner, double s, int32_t modelSense);
    double relativeGap(double primal, double dual, double complementarity, double s) const;
    // mu of the primal-dual method |<X, Z>| / n and of the self-dual one (<X, Z> + tau kappa)
    // / (n + 1); inner receives the inner product (with tau kappa).
    double sdpComplementarityMu(const SdpBlockStructure& x, const SdpBlockStructure& z, double* inner);
    double sdpHomogeneousMu(const SdpBlockStructure& x, const SdpBlockStructure& z, double t, double k, double* inner);
    double primalInfeasibility(const SdpBlockStructure& x, double t, double* v, int32_t relative);
    double dualInfeasibility(const double* yv, const SdpBlockStructure& z, double t, SdpBlockStructure& R,
                             int32_t relative);
    void computeDualFeasWithPerturbations(double progress, double base, SdpBlockStructure& E, SdpBlockStructure& R);
    void homogeneousGapResidual(const SdpBlockStructure& x, const double* yv, double k, double* g);
    int finishFeasibilityProblem(double* p, double* q, double* bestP, double* bestQ);
    int checkInfeasibilityCertificates(double primalMeasure, double dualMeasure);
    // Whether y shows primal infeasibility once Z is chosen for it: with h = b'y > 0 and
    // delta = infeasTol h / (2 sqrt(n)), true when -A'(y) + delta I is positive definite
    // (a Cholesky factor of every block); Z then holds that matrix, whose certificate
    // measure ||A'(y) + Z|| / b'y is infeasTol / 2. The iterate's own Z carries the
    // residual that the run left in the dual equation; near the end of an infeasible run
    // that residual stalls at a level set by the rounding of the Newton solves, while the
    // direction of y settles on the certificate. False (Z unchanged) otherwise.
    bool shiftedPrimalCertificate();
    void saveBestIterate(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv, double t,
                         double k);
    // The block entries of x and z, y and tau, kappa into the framework's iterate (its vectors
    // allocated first when it has none; TvxFatalError -2 when they cannot be had).
    void exportSolution(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv, double t,
                        double k, TvxIpsIterate* iterate);
    void projectionResiduals(const SdpBlockStructure& x, const double* yv, double t, double* v,
                             SdpBlockStructure& W, double* g);
    int coneProjectionStep(const SdpBlockStructure& xt, const double* yv, double t, SdpEigenBlockMatrix& E,
                           SdpBlockStructure& W, SdpBlockStructure& D, SdpBlockStructure& PX, double* v);
    double primalResidualNorm(const SdpBlockStructure& x, double* v, int32_t scaled);
    double dualResidualNorm(const double* yv, const SdpBlockStructure& z, SdpBlockStructure& W, int32_t relative);
    double primalCertificateMeasure(double x, const SdpBlockStructure& W, SdpBlockStructure& U);
    double dualCertificateMeasure(double x, const double* v, double* w);

    // ---- Step lengths ----
    // The Lanczos steps along dX and dZ (packed inverse factors px, pz; caps s_P and s_D),
    // bounded by the steps that keep tau and kappa positive and scaled by min(s_P, f); equal
    // makes them one. 0 or the first non-zero result of the search.
    int32_t homogeneousStepLengths(int32_t n, const SdpBlockStructure& dX, const SdpBlockStructure& dZ,
                                   SdpBlockStructure& M, SdpBlockStructure& S, SdpBlockStructure& T,
                                   const SdpBlockStructure& px, const SdpBlockStructure& pz, double f, int32_t equal,
                                   double& alphaP, double& alphaD);
    // Self-dual method with unequal steps: falls back to the common step min(alphaP, alphaD)
    // when the two tau values differ by a factor above 5 or the separate steps gain too little
    // complementarity. The trial matrices (and trial y) are scratch.
    void rescaleSeparateSteps(int32_t m, const SdpBlockStructure& x, const SdpBlockStructure& z, double t, double k,
                              const SdpBlockStructure& dX, const SdpBlockStructure& dZ, double dt, double dk,
                              SdpBlockStructure& trialX, SdpBlockStructure& trialZ, double* trialY, double& alphaP,
                              double& alphaD);
    // The new self-dual point along the direction with the two steps (the smaller tau kept,
    // the other side scaled to it).
    void applyHomogeneousStep(int32_t m, const SdpBlockStructure& x, const SdpBlockStructure& z, double t, double k,
                              const double* yv, const SdpBlockStructure& dX, const SdpBlockStructure& dZ, double dt,
                              double dk, const double* dy, SdpBlockStructure& newX, SdpBlockStructure& newZ,
                              double& newTau, double& newKappa, double* newY, double alphaP, double alphaD);
    // Cuts alphaP, then alphaD, by r until X + alphaP dX and Z + alphaD dZ have Cholesky
    // factors (at most 100 cuts each). 1 when both were found, 0 after a failure (logged).
    int32_t backtrackToInterior(const SdpBlockStructure& x, const SdpBlockStructure& z, const double* yv,
                                const SdpBlockStructure& dX, const SdpBlockStructure& dZ, const double* dy,
                                SdpBlockStructure& trialX, SdpBlockStructure& trialZ, double* trialY,
                                SdpBlockStructure& scratch, double r, double& alphaP, double& alphaD);
    // Primal-dual method: the larger step is cut to the smaller when it would raise the
    // primal objective (primal flag) or change the dual one (dual flag).
    void alignStepLengths(int32_t primal, int32_t dual, const SdpBlockStructure& dX, const double* dy,
                          double& alphaP, double& alphaD);
    // The self-dual form of backtrackToInterior: trials factorised in scratch, tau and kappa
    // along their directions kept finite and above a floor.
    int32_t backtrackHomogeneous(const SdpBlockStructure& x, const SdpBlockStructure& z, double t, double k,
                                 const SdpBlockStructure& dX, const SdpBlockStructure& dZ, double dt, double dk,
                                 SdpBlockStructure& scratch, double r, double& alphaP, double& alphaD);
    // Moves y along b and Z along -sum_i b_i A_i (A'(y) + Z unchanged) by the largest step
    // that keeps Z positive semidefinite and raises b'y by at most -g, for a gap g =
    // b'y - <C, X> < 0. The search's result, or 0 when Z is not positive definite (nothing
    // changed).
    int32_t gapTweak(double g, SdpBlockStructure& E, SdpBlockStructure& M, SdpBlockStructure& S,
                     SdpBlockStructure& T, SdpBlockStructure& packed);
    void printIterationHeader();
    void printIterationLine(int32_t iteration, double p, double d, double primalFeas, double dualFeas, double gap,
                            double mu);
    int32_t debugLevel() const { return sdpParams.debugLevel; }
    void setDebugLevel(int32_t level) { sdpParams.debugLevel = level; }
    // Elapsed seconds of both multiclocks for the context's clock kind.
    double elapsedSeconds() const;
    // The elapsed time the iteration line prints (with the context's time offset).
    double printedSeconds() const;
    // The iteration-line time field: 0 decimals from 1000 s, 1 from 100 s, else 2.
    static int timeDecimals(double seconds);

    // ---- Members ----
    int32_t totalOrder = 0;
    int32_t diagonalBlockCount = 0;
    int32_t denseBlockCount = 0;
    int32_t constraintCount = 0;
    int32_t modelColumnCount = 0;
    int32_t constraintListCount = 0;
    int32_t schurOrder = 0;
    SdpBlockStructure objectiveMatrix;
    double* rhs = nullptr;                          // b, 1-based
    SdpConstraintBlock** constraintLists = nullptr;  // 1-based list heads
    int64_t storedEntryCount = 0;
    double objectiveOffset = 0.0;
    int32_t objectiveSense = 1;
    uint32_t objectiveScaler = 1;
    int32_t problemClass = kSdpClassGeneral;
    double primalObjective = 0.0;
    double dualObjective = 0.0;
    double* y = nullptr;  // 1-based
    SdpBlockStructure X;
    SdpBlockStructure Z;
    double tau = 1.0;
    double kappa = 0.0;
    double dtau = 0.0;    // directions of tau and kappa (self-dual method)
    double dkappa = 0.0;
    TvxSdpIpsParams sdpParams;
    double* bestY = nullptr;
    SdpBlockStructure bestX;  // packed
    SdpBlockStructure bestZ;  // packed
    double bestTau = 1.0;
    double bestKappa = 0.0;
    // 1 once saveBestIterate has stored a point (prepare clears it).
    int32_t bestSaved = 0;
    SdpBlockStructure inverseFactorX;  // packed inverse Cholesky factors of X and Z
    SdpBlockStructure inverseFactorZ;
    SdpBlockStructure workMatrices[6];
    // shiftedPrimalCertificate's candidate (made on first use) and Cholesky factors.
    SdpBlockStructure certificateWork;
    std::vector<double> certificateScratch_;
    SdpBlockStructure extraWorkMatrices[3];
    SdpBlockStructure* threadWorkMatrices = nullptr;
    int32_t threadWorkCount = 0;
    bool iterationStorageReleased = false;  // set by releaseIterationStorage, cleared by prepare
    double* workVectors[10] = {};      // mm + 1 doubles each
    double* longWorkVectors[2] = {};   // 2 mm + 2 doubles each
    int32_t* workIndices = nullptr;    // mm + 1
    double* rowWorkVectors[3] = {};    // m + 1 each
    double* listWorkVector = nullptr;  // constraintListCount + 1
    // Two arrays the interior-point iterations allocate; freed with the work storage.
    double* iterationArrays[2] = {};
    // The step lengths' Lanczos basis, made at the first step and kept for the later ones
    // (stepLengthBasis); freed with the iteration storage.
    double* lanczosBasis = nullptr;
    int32_t lanczosBasisOrder = 0;
    SdpBlockPattern* blockPatterns = nullptr;
    SdpConstraintBlock** firstBlockRecord = nullptr;  // per block, 1-based
    TvxMatCmp schurSparse;
    TvxMatCmp schurSecond;
    TvxMatGen schurDense;
    double* schurData = nullptr;  // the dense matrix's values once prepareSchurMatrix sized it
    int32_t purePrimalFeasibility = 0;
    int32_t pureDualFeasibility = 0;
    // Set by the driver when an interior-point run follows a first-order run that cannot meet
    // the tolerances (the structure switch chose it): the first-order loops may then end for
    // the hand-over (termination 8).
    bool mayHandOver = false;
    double normC = 1e99;
    double maxAbsC = 1e99;
    double normB = 1e99;
    double maxAbsB = 1e99;

protected:
    // The pattern of the Schur matrix by the method's rule, with the "Checking num_ents"
    // line; the pattern routine's result.
    int buildSchurPattern(int64_t& fullCount, double& hash);
    // The analysis of the pattern by the linear solver of the holder's system (approach 1
    // for the interior-point method, else 0) with its report: the factor's density and
    // operation count. 0, the solver's code, or kSdpSchurAnalysisFailed.
    int analyseSchurPattern(TvxIpsLinSol*& linSol, TvxIpsLinSys*& linSys, double& factorDensity, double& flops);
    // The conic model the base loads from (TvxFatalError -1 when the holder has none).
    TvxIpsModelConic& conicModel() const;
    // Frees the loaded conic model's data (its sizes stay): 0 or the model's code.
    int releaseModelData();
    // The part of loadModel after the solver settings: the conic model and setUp.
    int loadConicModel(int32_t kind, const TvxIpsModelDataLinear* data);
    // Stops every running clock of a multiclock.
    static void stopClocks(TvxMultiClock* clock);
    // prepare's record analysis, checks, class and norms (steps 5 and 7 of the base, with
    // or without the sparsity report).
    int analyseAndCheck(bool report);
    void computeDataNorms();
    // The two objectives of the current point as the summary reports them.
    void recomputeObjectives(const SdpBlockStructure& x, const double* yv, double t);
    // Ends a run whose iteration body is not part of the library: the summary of the start
    // with -9012, which is also returned.
    int endWithoutIterations();
    // The eigen container shaped like C and a vector of m + 1 doubles of the
    // augmented-Lagrangian and semi-smooth Newton classes. 0 or -2.
    int allocateEigenWork(SdpEigenBlockMatrix& eigen, double*& vector);
    // The first-order classes' start kind: -1 becomes 1 under the primal-dual formulation and
    // is TvxFatalError -1 (of unit) otherwise; other values pass.
    int32_t firstOrderStartKind(int32_t type, const char* unit) const;
    // X = Z = I, y = 0 (the start of the first-order classes).
    void identityStart();

private:
    void releaseWorkStorage();
    void freeRecords();
};

// The SDP classes. A class's iteration body belongs to it; the base and the protocol are
// shared. The interior-point class, TvxSdpIps, has its own header (ipm/solver/TvxSdpIps.h).
class TvxSdpSsn : public TvxSdpBase {
public:
    explicit TvxSdpSsn(TvxIpsContext* ctx) : TvxSdpBase(ctx) {}
    ~TvxSdpSsn() override;
    // Solver settings, the conic model and setUp; stops at the first failure without writing
    // the status.
    int loadModel(int32_t kind, const TvxIpsModelDataLinear* data) override;
    // No iteration: the summary of the start.
    int iterate() override;
    const char* methodName() override { return "Semi-smooth Newton method"; }
    int iteratesStayInterior() override { return 0; }
    int32_t startKind(int32_t type) override { return type == -1 ? 1 : type; }
    int prepare() override;
    int freeWork() override;

    SdpEigenBlockMatrix eigen;
    double* eigenVector = nullptr;  // m + 1
};

// The Cholesky test of a sparse symmetric matrix on a fixed pattern (the upper triangle's
// positions, 1-based, row <= column, each diagonal position among them) plus shift I: the
// ordering and symbolic analysis are made once, on the first test.
class SparseDefiniteTest {
public:
    SparseDefiniteTest() = default;
    ~SparseDefiniteTest();
    SparseDefiniteTest(const SparseDefiniteTest&) = delete;
    SparseDefiniteTest& operator=(const SparseDefiniteTest&) = delete;
    // values[q] belongs to position (rows[q], cols[q]). False also when memory is short.
    bool definite(int32_t order, const std::vector<int32_t>& rows, const std::vector<int32_t>& cols,
                  const double* values, double shift);

private:
    void release();
    struct Parts;
    Parts* parts_ = nullptr;
};

// The certified dual of a first-order point. For each block, the constraints whose weighted
// sum is the block's identity (found once from the data): a constraint of one diagonal entry
// per position, or one constraint that is a multiple of the block's identity. The slack
// C - A'(y) of such a block is lowered into the cone by moving y along those weights, which
// shifts that block of the slack by a multiple of I and changes no other block: a diagonal
// block by its most negative entry; a dense block by the smallest shift of a ladder whose
// shifted slack has a Cholesky factor: the largest shift that keeps the gap within 0.9 of its
// tolerance (the budget; at least a trace, 1e-12 (1 + max |C|)), then a tenth, a hundredth
// and the trace while they have one, or else 3, 10, 30, 100, 300 and 1000 times the budget.
// A block without such constraints counts as in the cone when a shift of 1e-8 (1 + max |C|)
// gives a factor, and is otherwise projected onto the cone, its residual then counting as
// dual infeasibility. The result is a pair (y, Z) with Z in the cone, whose dual objective is
// then a bound up to that residual; a dense block that no shift of the ladder certifies
// leaves the pair uncertified.
class FirstOrderDualCertificate {
public:
    struct Measures {
        double dualObjective = 0.0;
        double gap = 0.0;
        double dualInfeasibility = 0.0;
        bool certified = false;
    };
    void prepare(const TvxSdpBase& s);
    // yInOut: the point, moved; Z: receives the certified slack; R: work in C's layout.
    // definite(k, shift): whether block k of the slack plus shift I is positive definite (Z
    // holds the slack C - A'(y) of the unmoved y when it is called; it may overwrite block k).
    // The measures of the certified pair with the current primal objective of s.
    Measures certify(TvxSdpBase& s, double* yInOut, SdpBlockStructure& Z, SdpBlockStructure& R,
                     const std::function<bool(int32_t, double)>& definite);
    // Whether block k (1-based) has constraints summing to its identity.
    bool shiftable(int32_t k) const { return k < int32_t(identity_.size()) && !identity_[size_t(k)].empty(); }

private:
    std::vector<std::vector<std::pair<int32_t, double>>> identity_;  // per block: (constraint, weight)
};

class TvxSdpAls : public TvxSdpBase {
public:
    explicit TvxSdpAls(TvxIpsContext* ctx) : TvxSdpBase(ctx) {}
    ~TvxSdpAls() override;
    // The augmented-Lagrangian loop; TvxFatalError -1 without the main-loop flag.
    int iterate() override;
    const char* methodName() override { return "First-Order Method"; }
    int iteratesStayInterior() override { return 0; }
    // -1 becomes 1 under the primal-dual formulation and is TvxFatalError -1 otherwise.
    int32_t startKind(int32_t type) override;
    int prepare() override;
    int freeWork() override;
    // The augmented-Lagrangian steps use none of the further work matrices.
    int32_t extraWorkMatrixCount() const override { return 0; }
    // X = Z = I, y = 0 whatever the kind.
    void makeStartingPoint(int32_t kind) override;
    // The augmented-Lagrangian loop on the dual: per step a symmetric Gauss-Seidel sweep
    // over y (O y = A(C - Z) + t (b - A(X)), O = [<A_i, A_j>]), Z (the projection of
    // C - A'(y) - t X onto the cone) and y again, then X := X + (A'(y) + Z - C) / t; an
    // iteration is 20 steps. It stops when the certified point (X on the cone, the dual
    // certified) meets the run's tolerances, and for the hand-over when at its rate it
    // cannot meet them within the interior point's work (termination 8); it ends through
    // the summary and returns 0, its outcome in status, terminationCode and resultClass.
    virtual int runAlm();
    // The work of one step in estimated seconds of one core.
    double stepWork() const;
    // Forms O from the vectorised constraints, analyses it with the linear solver of the
    // holder's approach 0, then shifts, scales (factors into the solver's scaling vector)
    // and factorises it; identity is set when the scaled O is the identity (no
    // factorisation). method: the dense-method value of the retries. 0, -2, -8000 (analysis
    // failed) or the solver's code; after six failed attempts termination 7, status -8222
    // and 0.
    int formSchurMatrix(TvxIpsLinSol** linSol, int32_t* identity, int32_t* method);
    // y := O^-1 (A(C - Z) + t q) with q = b - A(X) (recomputed unless qCurrent), through
    // the scaled factorisation (D its scaling); work receives C - Z, r the right-hand side.
    // 0 or the solver's code; status 10002 on success, else the solver's.
    int solveForY(const SdpBlockStructure& x, double* yOut, const SdpBlockStructure& z, double t,
                  TvxIpsLinSol* linSol, int32_t identity, SdpBlockStructure& work, double* q, double* r,
                  int32_t qCurrent, const double* D, int32_t* outStatus);

    SdpEigenBlockMatrix eigen;
    double* eigenVector = nullptr;  // m + 1: the scaling vector of O
};

// One pair of the limited-memory BFGS estimate of the low-rank solver: the step s and the
// gradient change y (factor-shaped), rho = 1 / <s, y> and the scratch alpha of the two-loop
// recursion.
struct LbfgsPair {
    SdpBlockStructure s;
    SdpBlockStructure y;
    double rho = 0.0;
    double alpha = 0.0;
};

// The aggregate pattern of one block of the low-rank solver: the positions (row <= column,
// 1-based) that C or some constraint uses, numbered row by row (entry q - 1 of the lists is
// position q); a diagonal block lists its rows.
struct LowRankPatternBlock {
    std::vector<int32_t> rows;
    std::vector<int32_t> cols;
    int32_t block = 0;
    int32_t order = 0;
    int32_t count() const { return int32_t(rows.size()); }
};

// The low-rank solver: every block X_j = R_j R_j' (a diagonal block X_j = diag(R_j o R_j))
// with R_j of order x r_j; an augmented-Lagrangian loop whose inner problems are minimised
// over R by L-BFGS with an exact line search on the quartic merit along a direction, the
// ranks adapted after each outer iteration. List m + 1 of the constraint lists holds -C.
class TvxSdpLrs : public TvxSdpBase {
public:
    explicit TvxSdpLrs(TvxIpsContext* ctx) : TvxSdpBase(ctx) {}
    ~TvxSdpLrs() override;
    // The low-rank loop; TvxFatalError -1 without the main-loop flag.
    int iterate() override;
    // TvxFatalError -1: the low-rank solver has no rerun.
    int resume() override;
    const char* methodName() override { return "First-Order Method"; }
    int iteratesStayInterior() override { return 0; }
    int32_t startKind(int32_t type) override;
    // The lighter set-up of the low-rank solver: three work matrices, the best point, two
    // work vectors, the record analysis and checks (no sparsity report), the norms, tau =
    // kappa = 1. The base's release frees what it allocated.
    int prepare() override;
    void makeStartingPoint(int32_t kind) override;

    // ---- The outer loop ----
    // At most 100 outer iterations: an inner minimisation of the merit over R, y := y -
    // sigma r, the ranks adapted, sigma raised, then X = R R', Z = C - A'(y) measured like
    // the other SDP solvers. Ends through the summary and returns 0; the code of initialize
    // when that fails (no summary then).
    int solveLowRank();

    // ---- State and set-up ----
    // Rank bounds, arrays, objects, the seeded random factor, the aggregate pattern and the
    // product storage. 0 or -2; a failed block allocation raises TvxFatalError -2.
    int initialize();
    void releaseWork();
    // Factor-shaped (order x rankBound per dense block) and row-shaped (rankBound per dense
    // block) matrices in C's layout, zeroed.
    void allocateFactorMatrix(SdpBlockStructure& target);
    void allocateRowMatrix(SdpBlockStructure& target);
    // Clears every entry of a factor-shaped matrix.
    void zeroFactorMatrix(SdpBlockStructure& matrix);
    void allocateLbfgsMemory();
    void buildAggregatePattern();
    // The next value of the solver's generator (x := 214013 x + 2531011, (x >> 16) & 0x7fff).
    int32_t nextRandom();

    // ---- Factor operators (the first currentRank columns of each dense block) ----
    // P := F1 F1' (square, mode 0) or (F1 F2' + F2 F1') / 2 (cross, mode 1) on the pattern.
    void formFactorProducts(const SdpBlockStructure& F1, const SdpBlockStructure& F2, int32_t mode);
    // out[i] = <A_i, P> (i = 1..m), out[0] = <C, P>. 0.
    int applyConstraints(const SdpBlockStructure& F1, const SdpBlockStructure& F2, int32_t mode, double* out);
    // Weights sigma r_i - y_i (and -1 for -C), S and G := 2 S R (diagonal blocks S o R). 0.
    int computeGradient(const double* values);
    void formDualMatrix(int32_t count, const double* weights, SdpConstraintBlock* const* lists, SdpBlockStructure& S);
    void multiplyDualByFactor(const SdpBlockStructure& S, const SdpBlockStructure& R, SdpBlockStructure& G,
                              const double* weights);
    // X := R R' (full symmetric dense blocks).
    void factorToMatrix(const SdpBlockStructure& R, SdpBlockStructure& X);
    void scaleFactorMatrix(SdpBlockStructure& X, double s);
    void factorAxpy(double t, const SdpBlockStructure& X, SdpBlockStructure& Y);
    void factorAxpby(double a, const SdpBlockStructure& X, double b, SdpBlockStructure& Y);
    double factorDot(const SdpBlockStructure& X, const SdpBlockStructure& Y) const;
    double factorNorm(const SdpBlockStructure& X) const;
    void factorCopy(const SdpBlockStructure& X, SdpBlockStructure& Y);

    // ---- Inner minimisation ----
    // L-BFGS with exact line searches from R for fixed y and sigma; the iterations done. It
    // polls Ctrl-C, a peer's stop and the time limit before every iteration and leaves at
    // once with the reason in `interruption`.
    int minimizeAugmentedLagrangian(int32_t limit, double gradTol, double relTol);
    // The minimising step t of the quartic merit along `direction` in (0, tMax]
    // (constraintValues and meritValue moved to R + t D; 1e-10 for a flat quartic).
    double exactLineSearch(double tMax);
    void lbfgsDirection(const SdpBlockStructure& G);
    // Stores the pair (s, y) = (t D, G - the previous gradient) in the next slot (the
    // MAX-CUT, BISECTION and unit-trace classes count it for the next direction); a pair with
    // <s, y> = 0 (a gradient that did not change along the step) is not kept.
    void lbfgsUpdate(const SdpBlockStructure& G, double t, const SdpBlockStructure& D);
    // Re-expresses the factor of dense block j in a rank-revealing form: rotated, trimmed to
    // one column beyond its numerical rank, or widened to the bound with small random
    // columns; a factor the pivoted QR refuses (a NaN entry) is left as it is. 0.
    int updateBlockRank(double* factorData, int32_t block);

    // ---- Measures and work ----
    // Whether block k of C - A'(y) (for the solver's y) plus shift I is positive definite: a
    // sparse Cholesky test on the block's pattern (dualMatrix holding the slack there, which
    // setUpSlackProducts forms) for a sparse block without low-rank records, else a dense one
    // of Z's block.
    bool slackDefinite(int32_t k, double shift);
    void setUpSlackProducts();
    // The work of one inner iteration in estimated seconds of one core (the products on the
    // pattern or dense, the low-rank records, the vector algebra of the factor), and of one
    // certification of the dual.
    double innerIterationWork() const;
    double certificationWork() const;
    // Ctrl-C, a peer's stop or the time limit as a termination code; kTermUnknown for none.
    int32_t pollInterruption() const;

    // ---- Settings ----
    double densityThreshold = 0.01;
    int32_t rankAdaptation = 1;
    double penalty = 1.0;
    double penaltyMax = 1e9;
    double penaltyFactor = 1.4142135623730951;
    double gradientTolBase = 0.1;
    int32_t sqrtRule = 0;
    int32_t innerStopRule = 1;
    double relChangeTol = 1e-16;

    // ---- State ----
    SdpBlockStructure factor, direction, gradient, lastStep, gradientChange;
    SdpBlockStructure dualMatrix, patternIndex, factorProducts, rowWork1, rowWork2;
    std::vector<int32_t> currentRank, rankBound, sparseBlock, patternSize, lowRankCount;
    // 1 for a dense block whose products and dual matrix are held on its pattern: the sparse
    // blocks, and those whose pattern is thin enough for its kernels to be the faster.
    std::vector<int32_t> onPattern;
    std::vector<double> rowMajor1, rowMajor2, rowMajor3;  // factors by rows for the pattern kernels
    std::vector<double> slackWeights;      // m + 2: -y_i and -1 for list m + 1 (-C), S = C - A'(y)
    FirstOrderDualCertificate certificate;
    std::vector<std::unique_ptr<SparseDefiniteTest>> slackTests;  // per block, made on first use
    std::vector<double> denseScratch;
    int32_t interruption = kTermUnknown;   // why the last inner solve left early
    std::vector<double> constraintValues;  // [0] <C, R R'>, [i] <A_i, R R'> - b_i
    std::vector<double> dualWeights;       // m + 2
    std::vector<double> multipliers;       // m + 2
    std::vector<double> lineCross, lineSquare;  // the line search's u and q (m + 1)
    std::vector<LbfgsPair> lbfgsPairs;
    int32_t lbfgsMemory = 4;
    int32_t lbfgsCount = 1;
    std::vector<LowRankPatternBlock> patterns;  // per block, 1-based (entry 0 unused)
    double meritValue = 0.0;
    uint32_t randomState = 925;
};

// The real roots of x^3 + a x^2 + b x + c into the slots it finds roots for: a triple or a
// double root repeated, three real roots descending, one real root into root1 alone. 0.
int solveCubic(double a, double b, double c, double& root1, double& root2, double& root3);

// The factories: 0 and the solver (status 0), -2 when memory is short (out null), the code
// of a fatal error or result raised while building, -1 for any other exception.
int createSdpIps(TvxIpsBase** out, TvxIpsContext* ctx);
int createSdpSsn(TvxIpsBase** out, TvxIpsContext* ctx);
int createSdpAls(TvxIpsBase** out, TvxIpsContext* ctx);
int createSdpLrs(TvxIpsBase** out, TvxIpsContext* ctx);

// Statistics of a dense symmetric n x n array with leading dimension ld: the non-zero count
// (diagonal entries once, off-diagonal pairs twice, from the upper triangle, in 64 bits) and
// the bandwidth (the largest i - j over columns i where j < i is the first non-zero row).
int64_t countSymmetricNonzeros(int32_t n, int32_t ld, const double* data);
int32_t denseBandwidth(int32_t n, int32_t ld, const double* data);

}  // namespace Tarvo
