#pragma once
// The iteration display: a header of column titles, repeated at intervals, and one line of
// numbers per displayed iteration. The display action owns a table of fourteen columns by
// type; each column knows its title, width and number format. The concrete display picks the
// columns of a line and the value of each.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsDisp;
class TvxIpsStatData;
class TvxIpsIterate;
class TvxMessenger;
class TvxParams;

inline constexpr const char* kTvxIpsDispUnit = "src/Ips/Action/TvxIpsDisp";
inline constexpr int32_t kDispColumnCount = 14;

// Column types (the index in the display's column table).
enum TvxIpsDispColType : int32_t {
    kDispColInterval = 0,
    kDispColIter = 1,
    kDispColPrimObj = 2,
    kDispColDualObj = 3,
    kDispColPrimFeas = 4,
    kDispColDualFeas = 5,
    kDispColGapFeas = 6,
    kDispColCenFeas = 7,
    kDispColHomoRatio = 8,
    kDispColMu = 9,
    kDispColMerit = 10,
    kDispColPrimSlow = 11,
    kDispColFeasInd = 12,
    kDispColTimer = 13,
};

// One column: its title right-aligned in its width in the header, one formatted value in a
// line. The value points to an int for the iteration column and to a double otherwise.
class TvxIpsDispCol {
public:
    // Copies the title (TvxFatalError -2 when it cannot be had).
    TvxIpsDispCol(int32_t kind, TvxIpsDisp* owner, const char* title, int32_t width);
    virtual ~TvxIpsDispCol();
    TvxIpsDispCol(const TvxIpsDispCol&) = delete;
    TvxIpsDispCol& operator=(const TvxIpsDispCol&) = delete;

    virtual int hasRelease() { return ipsAnswerNo(); }
    virtual int release(TvxIpsContext* ctx);
    virtual int hasInit() { return ipsAnswerNo(); }
    virtual int init(TvxIpsContext* ctx);
    virtual int hasReset() { return ipsAnswerNo(); }
    virtual int reset(TvxIpsContext* ctx);
    virtual int hasUpdate() { return ipsAnswerNo(); }
    virtual int update(TvxIpsContext* ctx);
    virtual int hasPrintHeader() { return ipsAnswerYes(); }
    // The title right-aligned in the width (never cut). Status 10001 then 10002; 0.
    virtual int printHeader(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, TvxMessenger* messenger,
                            int32_t category, int32_t level, const void* value);
    virtual int hasPrintValue() { return ipsAnswerYes(); }
    // The value in the column's format. Status 10001 then 10002; 0.
    virtual int printValue(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, TvxMessenger* messenger,
                           int32_t category, int32_t level, const void* value) = 0;

    TvxIpsDisp* owner;
    int32_t initialised = 0;
    int32_t kind;
    char* title = nullptr;
    int32_t width;
};

// The column of a type (0..13) with its title and width: 0 the separator " ", 1 the
// iteration number, 13 the timer, the others numbers in exponent form whose precision
// follows from the width. 0, -2, a TvxFatalError code or -1 (another type: -1).
int createIpsDispCol(TvxIpsDispCol** slot, int32_t type, TvxIpsDisp* owner);

// Base of the display actions; owns its column table and the columns in it.
class TvxIpsDisp : public TvxIpsAction {
public:
    // The zeroed table of fourteen columns (TvxFatalError -2 when it cannot be had).
    TvxIpsDisp(TvxIpsActionHolder* holder, int32_t kind);
    // Each column: release when provided, then destroyed; then the table.
    ~TvxIpsDisp() override;

    virtual int hasUpdate() { return ipsAnswerNo(); }
    virtual int update(TvxIpsContext* ctx);
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, TvxMessenger* messenger,
                      int32_t category, int32_t level);

    TvxIpsDispCol** columns = nullptr;
};

// The display of the optimisation solvers: a line of 15 cells (iteration, primal and dual
// objective, primal, dual and gap feasibility, mu, then the merit in the primal formulation
// or the elapsed time in the primal-dual and self-dual ones), separated by single spaces,
// with the values of the statistics records. The line of the starting iterate comes once,
// then the line of every iteration whose number (counting iterations before a full restart)
// is a multiple of IterFreq; a header precedes the first line and follows every InitFreq
// lines (InitFreq 0: one header only).
class TvxIpsDispOpt : public TvxIpsDisp {
public:
    TvxIpsDispOpt(TvxIpsActionHolder* holder) : TvxIpsDisp(holder, 0) {}

    int hasInit() override { return ipsAnswerYes(); }
    // The layout of the solver's formulation (the dual one is TvxFatalError -1), each of its
    // columns initialised once, and the two frequencies. 0 or a column's init code.
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    // Resets the initialised columns (until one fails), clears their flags and forgets the
    // layout. 0 or the failing reset's code.
    int reset(TvxIpsContext* ctx) override;
    int hasPrint() override { return ipsAnswerYes(); }
    // The header when due, the first record's line once and the current record's line;
    // status 10001 then 10002. 0 or a fault code (-1: a column the display cannot show).
    int print(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, TvxMessenger* messenger, int32_t category,
              int32_t level) override;

    // Creates the column of a type into the table: -1 when the slot is filled or the type
    // lies outside 0..13, else the factory's result.
    int createColumn(int32_t type);
    // The header cell of a type: status 10002; -1 when that column is not initialised.
    int printColumnHeader(TvxIpsContext* ctx, int32_t type, TvxIpsIterate* iterate, int32_t* status,
                          TvxMessenger* messenger, int32_t category, int32_t level);
    // The header line and the value line of one record. 0 or a fault code.
    int printHeaderLine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, TvxMessenger* messenger,
                        int32_t category, int32_t level);
    int printRecordLine(TvxIpsContext* ctx, const TvxIpsStatData* record, TvxIpsIterate* iterate, int32_t* status,
                        TvxMessenger* messenger, int32_t category, int32_t level);

    static constexpr int32_t kLayoutCells = 15;
    int32_t columnKinds[kLayoutCells] = {};
    int32_t numColumns = 0;       // 0 until init
    int32_t headerCountdown = 0;  // lines left before the next header
    int32_t initFreq = 50;
    int32_t firstLineShown = 0;  // 1 once the starting iterate's line was written
    int32_t iterFreq = 1;
};

// Creates the display of kind 0 with its fourteen columns: 0, -2, the first column's code, a
// TvxFatalError code or -1.
int createIpsDispOpt(TvxIpsAction** slot, TvxIpsActionHolder* holder);
// The Display holder: disabled, kind 1 (none), slot 0 the optimisation display. 0 or a code.
int createIpsDispHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx);
// The entry the main loop calls after every iteration: status 10002; a holder without a
// current initialised display selects kind 0 (-1 unless the solver runs its main loop) and
// initialises it once; then status 10001 and the display's print at category 17, level 3.
// 0, -1 or the code of init or print.
int printIpsDisp(TvxIpsActionHolder* holder, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status,
                 TvxMessenger* messenger);
// Declares "Ips/Action/DispOptGen/InitFreq" (default 50) and "IterFreq" (default 1), both at
// least 0.
int declareIpsDispParams(TvxParams& params);

}  // namespace Tarvo
