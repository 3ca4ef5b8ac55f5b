#include "ipm/action/TvxIpsDisp.h"

#include <cstring>

#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStatOpt.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {

// ---- Columns ----------------------------------------------------------------------------

TvxIpsDispCol::TvxIpsDispCol(int32_t k, TvxIpsDisp* display, const char* text, int32_t w)
    : owner(display), kind(k), width(w) {
    const size_t length = std::strlen(text);
    title = static_cast<char*>(ipsAlignedAlloc(length + 1));
    if (!title) ipsFatal(kTvxIpsDispUnit, __LINE__, -2);
    std::memcpy(title, text, length + 1);
}

TvxIpsDispCol::~TvxIpsDispCol() { ipsAlignedFree(title); }

int TvxIpsDispCol::release(TvxIpsContext*) { ipsFatal(kTvxIpsDispUnit, __LINE__, -1); }
int TvxIpsDispCol::init(TvxIpsContext*) { ipsFatal(kTvxIpsDispUnit, __LINE__, -1); }
int TvxIpsDispCol::reset(TvxIpsContext*) { ipsFatal(kTvxIpsDispUnit, __LINE__, -1); }
int TvxIpsDispCol::update(TvxIpsContext*) { ipsFatal(kTvxIpsDispUnit, __LINE__, -1); }

int TvxIpsDispCol::printHeader(TvxIpsContext*, TvxIpsIterate*, int32_t* status, TvxMessenger* messenger,
                               int32_t category, int32_t level, const void*) {
    *status = kIpsStatusNeutral;
    const int32_t pad = width - int32_t(std::strlen(title));
    if (pad > 0) messenger->printf(category, level, "%*s", pad, "");
    messenger->printf(category, level, "%s", title);
    *status = kIpsStatusNormal;
    return 0;
}

namespace {

// The number formats of the columns.
enum class ValueFormat { kSeparator, kInteger, kSignedExponent, kExponent, kTimer };

class FormattedColumn : public TvxIpsDispCol {
public:
    FormattedColumn(int32_t type, TvxIpsDisp* owner, const char* title, int32_t width, ValueFormat format)
        : TvxIpsDispCol(type, owner, title, width), format_(format) {}

    int printValue(TvxIpsContext*, TvxIpsIterate*, int32_t* status, TvxMessenger* messenger, int32_t category,
                   int32_t level, const void* value) override {
        *status = kIpsStatusNeutral;
        switch (format_) {
            case ValueFormat::kSeparator: messenger->printf(category, level, "%s", title); break;
            case ValueFormat::kInteger:
                messenger->printf(category, level, "%*d", width, *static_cast<const int32_t*>(value));
                break;
            case ValueFormat::kSignedExponent:
                // Sign, digit, point and a four-character exponent around the precision.
                messenger->printf(category, level, "%+.*e", width - 7, *static_cast<const double*>(value));
                break;
            case ValueFormat::kExponent:
                messenger->printf(category, level, "%.*e", width - 6, *static_cast<const double*>(value));
                break;
            case ValueFormat::kTimer: {
                const double seconds = *static_cast<const double*>(value);
                const int precision = seconds >= 1000.0 ? 0 : seconds >= 100.0 ? 1 : 2;
                messenger->printf(category, level, "%*.*fs", 6, precision, seconds);
                break;
            }
        }
        *status = kIpsStatusNormal;
        return 0;
    }

private:
    ValueFormat format_;
};

struct ColumnLayout {
    const char* title;
    int32_t width;
    ValueFormat format;
};

constexpr ColumnLayout kColumns[kDispColumnCount] = {
    {" ", 1, ValueFormat::kSeparator},        {"Iter", 5, ValueFormat::kInteger},
    {"PrimObj", 15, ValueFormat::kSignedExponent}, {"DualObj", 15, ValueFormat::kSignedExponent},
    {"PrimFea", 7, ValueFormat::kExponent},   {"DualFea", 7, ValueFormat::kExponent},
    {"GapFea", 7, ValueFormat::kExponent},    {"CenFea", 7, ValueFormat::kExponent},
    {"HoRatio", 7, ValueFormat::kExponent},   {"Mu", 7, ValueFormat::kExponent},
    {"Merit", 10, ValueFormat::kSignedExponent}, {"Slow", 7, ValueFormat::kExponent},
    {"FeasInd", 8, ValueFormat::kSignedExponent}, {"Time", 6, ValueFormat::kTimer},
};

}  // namespace

int createIpsDispCol(TvxIpsDispCol** slot, int32_t type, TvxIpsDisp* owner) {
    *slot = nullptr;
    if (type < 0 || type >= kDispColumnCount) return -1;
    const ColumnLayout& layout = kColumns[type];
    FormattedColumn* column = nullptr;
    const int code = createObject(&column, type, owner, layout.title, layout.width, layout.format);
    *slot = column;
    return code;
}

// ---- Display base -------------------------------------------------------------------------

TvxIpsDisp::TvxIpsDisp(TvxIpsActionHolder* holder, int32_t kind) : TvxIpsAction(kTvxIpsDispUnit, holder, kind, -1) {
    columns = ipsAllocArray<TvxIpsDispCol*>(kDispColumnCount);
    if (!columns) ipsFatal(kTvxIpsDispUnit, __LINE__, -2);
    std::fill_n(columns, kDispColumnCount, nullptr);
}

TvxIpsDisp::~TvxIpsDisp() {
    for (int32_t t = 0; t < kDispColumnCount; ++t) {
        TvxIpsDispCol*& column = columns[t];
        if (!column) continue;
        if (column->hasRelease() == 1) column->release(nullptr);
        destroyAndFreeObject(&column);
    }
    ipsAlignedFree(columns);
}

int TvxIpsDisp::update(TvxIpsContext*) { notProvided(__LINE__); }
int TvxIpsDisp::print(TvxIpsContext*, TvxIpsIterate*, int32_t*, TvxMessenger*, int32_t, int32_t) {
    notProvided(__LINE__);
}

// ---- The optimisation display ------------------------------------------------------------

int TvxIpsDispOpt::createColumn(int32_t type) {
    if (type < 0 || type >= kDispColumnCount || columns[type]) return -1;
    return createIpsDispCol(&columns[type], type, this);
}

int TvxIpsDispOpt::printColumnHeader(TvxIpsContext* ctx, int32_t type, TvxIpsIterate* iterate, int32_t* status,
                                     TvxMessenger* messenger, int32_t category, int32_t level) {
    *status = kIpsStatusNormal;
    TvxIpsDispCol* column = type >= 0 && type < kDispColumnCount ? columns[type] : nullptr;
    if (!column || !column->initialised) return -1;
    if (column->hasPrintHeader() == 1) return column->printHeader(ctx, iterate, status, messenger, category, level, nullptr);
    return 0;
}

int TvxIpsDispOpt::init(TvxIpsContext* ctx) {
    const int32_t formulation = iterateShape(ctx).formulation();
    if (formulation == kIpsDual || formulation == 0) ipsFatal(kTvxIpsDispUnit, __LINE__, -1);
    static constexpr int32_t kHead[kLayoutCells - 1] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 9, 0};
    std::copy(std::begin(kHead), std::end(kHead), columnKinds);
    columnKinds[kLayoutCells - 1] = formulation == kIpsPrimal ? kDispColMerit : kDispColTimer;
    numColumns = kLayoutCells;
    for (int32_t i = 0; i < numColumns; ++i) {
        TvxIpsDispCol* column = columns[columnKinds[i]];
        if (!column || column->initialised) continue;
        column->initialised = 1;
        if (column->hasInit() == 1)
            if (const int code = column->init(ctx)) return code;
    }
    firstLineShown = 0;
    ctx->params->getInteger("Ips/Action/DispOptGen/InitFreq", initFreq);
    ctx->params->getInteger("Ips/Action/DispOptGen/IterFreq", iterFreq);
    return 0;
}

int TvxIpsDispOpt::reset(TvxIpsContext* ctx) {
    for (int32_t t = 0; t < kDispColumnCount; ++t) {
        TvxIpsDispCol* column = columns[t];
        if (!column || !column->initialised) continue;
        if (column->hasReset() == 1)
            if (const int code = column->reset(ctx)) return code;
        column->initialised = 0;
    }
    numColumns = 0;
    return 0;
}

int TvxIpsDispOpt::printHeaderLine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status,
                                   TvxMessenger* messenger, int32_t category, int32_t level) {
    for (int32_t i = 0; i < numColumns; ++i) {
        const int32_t type = columnKinds[i];
        if (type == kDispColCenFeas || type == kDispColPrimSlow || type == kDispColFeasInd) return -1;
        if (const int code = printColumnHeader(ctx, type, iterate, status, messenger, category, level)) return code;
    }
    messenger->printf(category, level, "\n");
    messenger->flush();
    return 0;
}

namespace {

// Solver seconds in the run's clock kind: both clock sets plus the time before the driver.
double elapsedSeconds(const TvxIpsContext* ctx) {
    double seconds = ctx->timeOffset;
    const int32_t kind = ctx->clockKind;
    if (!ctx->solver || kind < 0 || kind > 2) return seconds;
    for (TvxMultiClock* set : {ctx->solver->startClock, ctx->solver->runClock})
        if (set && set->clocks[kind]) seconds += set->clocks[kind]->elapsed();
    return seconds;
}

}  // namespace

int TvxIpsDispOpt::printRecordLine(TvxIpsContext* ctx, const TvxIpsStatData* data, TvxIpsIterate* iterate,
                                   int32_t* status, TvxMessenger* messenger, int32_t category, int32_t level) {
    const auto* record = dynamic_cast<const TvxIpsStatDataOpt*>(data);
    if (!record) return -1;
    const TvxIpsStat* stat = ctx->solver->currentStat();
    const int32_t iteration = record->iteration + stat->previousIterations;
    auto flagged = [](int32_t set, double value, double unset) { return set == 1 ? value : unset; };
    for (int32_t i = 0; i < numColumns; ++i) {
        const int32_t type = columnKinds[i];
        double number = 0.0;
        switch (type) {
            case kDispColInterval:
            case kDispColIter: break;
            case kDispColPrimObj: number = flagged(record->primalObjSet, record->primalObj, kIpsUnset); break;
            case kDispColDualObj: number = flagged(record->dualObjSet, record->dualObj, kIpsUnset); break;
            case kDispColPrimFeas: number = flagged(record->primalFeasSet, record->primalFeas, 0.0); break;
            case kDispColDualFeas: number = flagged(record->dualFeasSet, record->dualFeas, 0.0); break;
            case kDispColGapFeas: number = flagged(record->gapFeasSet, record->gapFeas, 0.0); break;
            case kDispColHomoRatio: number = record->ratioValue(); break;
            case kDispColMu: number = record->muValue(); break;
            case kDispColMerit: number = record->meritValue(); break;
            case kDispColTimer: number = elapsedSeconds(ctx); break;
            default: return -1;  // not shown by this display
        }
        TvxIpsDispCol* column = columns[type];
        if (!column || !column->initialised) return -1;
        const void* value = type == kDispColIter ? static_cast<const void*>(&iteration) : &number;
        if (column->hasPrintValue() == 1)
            if (const int code = column->printValue(ctx, iterate, status, messenger, category, level, value))
                return code;
    }
    messenger->printf(category, level, "\n");
    messenger->flush();
    return 0;
}

int TvxIpsDispOpt::print(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, TvxMessenger* messenger,
                         int32_t category, int32_t level) {
    *status = kIpsStatusNeutral;
    const TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    if (!stat) return -1;
    const int32_t k = stat->iterationCount + stat->previousIterations - 1;
    if (k <= 0) headerCountdown = 0;
    if (iterFreq <= 0 || k % iterFreq != 0) {
        *status = kIpsStatusNormal;
        return 0;
    }
    const TvxIpsStatData* first = stat->history && stat->historyCapacity > 0 ? stat->history[0] : nullptr;
    const auto* current = dynamic_cast<const TvxIpsStatDataOpt*>(stat->currentData);
    if (!messenger || !first || !current) {  // nothing recorded to show
        *status = kIpsStatusNormal;
        return 0;
    }
    int code = 0;
    if (headerCountdown == 0) {
        if ((code = printHeaderLine(ctx, iterate, status, messenger, category, level)) != 0) return code;
        headerCountdown = initFreq;
    }
    if (firstLineShown == 0) {
        if ((code = printRecordLine(ctx, first, iterate, status, messenger, category, level)) != 0) return code;
        --headerCountdown;
        firstLineShown = 1;
    }
    if (current->iteration != static_cast<const TvxIpsStatDataOpt*>(first)->iteration) {
        if ((code = printRecordLine(ctx, current, iterate, status, messenger, category, level)) != 0) return code;
        if (headerCountdown != 0)
            --headerCountdown;
        else if ((code = printHeaderLine(ctx, iterate, status, messenger, category, level)) != 0)
            return code;
    }
    *status = kIpsStatusNormal;
    return 0;
}

int createIpsDispOpt(TvxIpsAction** slot, TvxIpsActionHolder* holder) {
    const int code = createIpsAction<TvxIpsDispOpt>(slot, holder);
    if (code != 0) return code;
    auto* display = static_cast<TvxIpsDispOpt*>(*slot);
    for (int32_t type = 0; type < kDispColumnCount; ++type)
        if (const int columnCode = display->createColumn(type)) {
            destroyAndFreeObject(&display);
            *slot = nullptr;
            return columnCode;
        }
    return 0;
}

int createIpsDispHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx) {
    static const TvxIpsActionFactory factories[] = {
        [](TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t) {
            return createIpsDispOpt(slot, holder);
        }};
    return createIpsActionHolder(out, ctx, 1, factories, 1);
}

int printIpsDisp(TvxIpsActionHolder* holder, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status,
                 TvxMessenger* messenger) {
    *status = kIpsStatusNormal;
    TvxIpsAction* current = holder->current();
    if (holder->kind == 1 || !current || !current->initialised) {
        if (!ctx->solver || (ctx->solver->flags & kIpsMainLoop) == 0) return -1;
        holder->kind = 0;
        current = holder->current();
        if (!current) return -1;
        if (!current->initialised) {
            current->initialised = 1;
            if (current->hasInit() == 1)
                if (const int code = current->init(ctx)) return code;
        }
    }
    *status = kIpsStatusNeutral;
    auto* display = static_cast<TvxIpsDisp*>(current);
    if (display->hasPrint() == 1) return display->print(ctx, iterate, status, messenger, 17, 3);
    return 0;
}

int declareIpsDispParams(TvxParams& params) {
    params.setCurrentCategory("Ips/Action/Disp");
    int code = params.declareIntegerLower("Ips/Action/DispOptGen/InitFreq", "", 0, 50, "");
    if (code == 0) code = params.declareIntegerLower("Ips/Action/DispOptGen/IterFreq", "", 0, 1, "");
    return code;
}

}  // namespace Tarvo
