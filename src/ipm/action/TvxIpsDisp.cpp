#include "ipm/action/TvxIpsDisp.h"

#include <cstring>

#include "ipm/action/TvxIpsStat.h"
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
    std::copy(std::begin(kHead), std::end(kHead), layout);
    layout[kLayoutCells - 1] = formulation == kIpsPrimal ? kDispColMerit : kDispColTimer;
    layoutSet = 1;
    for (int32_t type : layout) {
        TvxIpsDispCol* column = columns[type];
        if (!column || column->initialised) continue;
        column->initialised = 1;
        if (column->hasInit() == 1)
            if (const int code = column->init(ctx)) return code;
    }
    ctx->params->getInteger("Ips/Action/DispOptGen/InitFreq", initFrequency);
    ctx->params->getInteger("Ips/Action/DispOptGen/IterFreq", iterFrequency);
    headerCountdown = 0;
    return 0;
}

int TvxIpsDispOpt::reset(TvxIpsContext* ctx) {
    for (int32_t t = 0; t < kDispColumnCount; ++t) {
        TvxIpsDispCol* column = columns[t];
        if (!column || !column->initialised) continue;
        if (column->hasReset() == 1) column->reset(ctx);
        column->initialised = 0;
    }
    layoutSet = 0;
    headerCountdown = 0;
    return 0;
}

int TvxIpsDispOpt::print(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, TvxMessenger* messenger,
                         int32_t category, int32_t level) {
    *status = kIpsStatusNormal;
    if (!messenger || !layoutSet) return 0;
    const TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    const int32_t iteration = stat ? stat->iterationCount : 0;
    if (iterFrequency > 0 && iteration % iterFrequency != 0) return 0;
    if (headerCountdown <= 0) {
        for (int32_t type : layout)
            if (const int code = printColumnHeader(ctx, type, iterate, status, messenger, category, level)) return code;
        messenger->printf(category, level, "\n");
        headerCountdown = initFrequency;
    }
    --headerCountdown;

    // The values of the line.
    int32_t infoStatus = kIpsStatusNormal;
    TvxIpsIterateInfoObj* obj = nullptr;
    TvxIpsIterateInfoConsFeas* feas = nullptr;
    TvxIpsIterateInfoMu* mu = nullptr;
    int code = iterate->getInfoAs(kInfoObj, &obj, ctx, &infoStatus);
    if (code == 0) code = iterate->getInfoAs(kInfoConsFeas, &feas, ctx, &infoStatus);
    if (code == 0) code = iterate->getInfoAs(kInfoMu, &mu, ctx, &infoStatus);
    if (code != 0) return code;
    double last = 0.0;
    if (layout[kLayoutCells - 1] == kDispColMerit) {
        TvxIpsIterateInfoMerit* merit = nullptr;
        if ((code = iterate->getInfoAs(kInfoMerit, &merit, ctx, &infoStatus)) != 0) return code;
        last = merit->merit;
    } else if (ctx->solver && ctx->solver->runClock) {
        const int32_t kind = ctx->clockKind >= 0 && ctx->clockKind <= 2 ? ctx->clockKind : 2;
        last = ctx->solver->runClock->clocks[kind]->elapsed();
    }
    for (int32_t type : layout) {
        double number = 0.0;
        switch (type) {
            case kDispColPrimObj: number = obj->primalObjective; break;
            case kDispColDualObj: number = obj->dualObjective; break;
            case kDispColPrimFeas: number = feas->primalFeas; break;
            case kDispColDualFeas: number = feas->dualFeas; break;
            case kDispColGapFeas: number = feas->gapFeas; break;
            case kDispColMu: number = mu->mu; break;
            default: number = last;
        }
        TvxIpsDispCol* column = columns[type];
        const void* value = type == kDispColIter ? static_cast<const void*>(&iteration) : &number;
        if (column->hasPrintValue() == 1)
            if ((code = column->printValue(ctx, iterate, status, messenger, category, level, value)) != 0) return code;
    }
    messenger->printf(category, level, "\n");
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
    int code = params.declareIntegerLower("Ips/Action/DispOptGen/InitFreq", "", 1, 50, "");
    if (code == 0) code = params.declareIntegerLower("Ips/Action/DispOptGen/IterFreq", "", 1, 1, "");
    return code;
}

}  // namespace Tarvo
