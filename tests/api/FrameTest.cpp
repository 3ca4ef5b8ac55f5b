// The interface frame: status texts, callbacks, parameters and the solve entry.
#include <cmath>
#include <cstring>

#include "ApiFixture.h"
#include "api/CallbackContext.h"
#include "core/ParameterTable.h"

using namespace apitest;

namespace {

// Records every call the forwarding functions make.
class RecordingPlugin : public Tarvo::MipCallbackInterface {
public:
    int reserved() override { return 0; }
    int query(int what, void*, void*) override {
        calls.push_back("query " + std::to_string(what));
        return 7;
    }
    int solution(const double*, double* objective, void*) override {
        calls.push_back("solution " + std::to_string(int(*objective == 1e20)));
        *objective = 4.5;
        return 0;
    }
    int cut(void*, void*, void*, double lower, double upper, double extra, bool local) override {
        lower_ = lower;
        upper_ = upper;
        calls.push_back("cut " + std::to_string(int(extra == 0.0 && !local)));
        return 0;
    }
    int branch(void*, void*, void*) override {
        calls.push_back("branch");
        return 3;
    }
    std::vector<std::string> calls;
    double lower_ = 0, upper_ = 0;
};

}  // namespace

TEST(Frame, StatusAndResultTexts) {
    char text[TVX_EXPLAIN_BUFSIZE];
    Tvx_explainStatus(nullptr, -1, text);
    EXPECT_STREQ(text, "TERMINATED");
    Tvx_explainStatus(nullptr, 4, text);
    EXPECT_STREQ(text, "INFEASIBLE or UNBOUNDED");
    Tvx_explainResult(nullptr, -5000, text);
    EXPECT_STREQ(text, "Invalid `where` argument in a callback function.");
    EXPECT_EQ(Tvx_getStatus(nullptr), 0);
}

TEST(Frame, CallbacksForwardOnlyValidRequests) {
    RecordingPlugin plugin;
    Tarvo::CallbackContext context{{nullptr, nullptr, nullptr}, &plugin};
    EXPECT_EQ(Tvx_cbget(&context, 2, nullptr, nullptr), -5000);
    EXPECT_EQ(Tvx_cbget(&context, 6, nullptr, nullptr), -5000);
    EXPECT_EQ(Tvx_cbcut(&context, nullptr, nullptr, nullptr, 'E', 1.0), -5002);
    EXPECT_TRUE(plugin.calls.empty());

    EXPECT_EQ(Tvx_cbget(&context, 4, nullptr, nullptr), 7);
    EXPECT_EQ(Tvx_cbcut(&context, nullptr, nullptr, nullptr, 'l', 2.0), 0);
    EXPECT_EQ(plugin.lower_, -DBL_MAX);
    EXPECT_EQ(plugin.upper_, 2.0);
    EXPECT_EQ(Tvx_cbcut(&context, nullptr, nullptr, nullptr, 'G', 3.0), 0);
    EXPECT_EQ(plugin.lower_, 3.0);
    EXPECT_EQ(plugin.upper_, DBL_MAX);
    double objective = 0;
    EXPECT_EQ(Tvx_cbsolution(&context, nullptr, &objective, nullptr), 0);
    EXPECT_EQ(objective, 4.5);
    EXPECT_EQ(Tvx_cbbranch(&context, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(plugin.calls, (std::vector<std::string>{"query 4", "cut 1", "cut 1", "solution 1",
                                                       "branch"}));
}

class FrameModel : public ApiTest {};

int hostCallback(Tvx_Mdl*, void*, int, void*) { return 0; }

TEST_F(FrameModel, RegisteredCallback) {
    Tvx_MipCallback stored = hostCallback;
    EXPECT_EQ(Tvx_getCallback(model, &stored), 0);
    EXPECT_EQ(stored, nullptr);
    int data = 0;
    EXPECT_EQ(Tvx_setCallback(model, hostCallback, &data), 0);
    EXPECT_EQ(Tvx_getCallback(model, &stored), 0);
    EXPECT_EQ(stored, hostCallback);
    EXPECT_EQ(object().runControl->callbackData(), &data);
    EXPECT_EQ(object().runControl->callbackModel(), static_cast<void*>(model));
}

TEST_F(FrameModel, ParametersByExactName) {
    int value = 0;
    double real = 0;
    EXPECT_EQ(Tvx_getIntParam(model, "Method", &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(Tvx_getIntParam(model, "IPM/MaxIterations", &value), 0);
    EXPECT_EQ(value, 400);
    EXPECT_EQ(Tvx_getRealParam(model, "MaxTime", &real), 0);
    EXPECT_EQ(real, 1.7976931348623157e308);

    EXPECT_EQ(Tvx_setIntParam(model, "method", 1), -4000);
    EXPECT_EQ(Tvx_setIntParam(model, "MaxTime", 1), -4000);
    EXPECT_EQ(Tvx_getRealParam(model, "Method", &real), -4001);
    EXPECT_EQ(Tvx_setIntParam(model, "IPM/Method", 1), -4000);
    EXPECT_EQ(Tvx_getIntParam(model, "SolutionTarget", &value), -4001);
    EXPECT_EQ(Tvx_setStrParam(model, "NoSuch", "x"), -4000);

    // A value the container could hold but a solve could not use is refused at the call.
    EXPECT_EQ(Tvx_setIntParam(model, "Method", 1), 0);
    Tarvo::ParameterTable table;
    EXPECT_NO_THROW(object().parameters().makeTable(table));

    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(Tvx_setStrParam(model, "Remote/Desc", "abcdef"), 0);
    EXPECT_EQ(Tvx_getStrParam(model, "Remote/Desc", 4, buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    EXPECT_EQ(Tvx_getStrParam(model, "Remote/Desc", 0, buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(Tvx_getStrParam(model, "Remote/Server", sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(FrameModel, SolveEntriesAndTheIisEntry) {
    addColumns(1);
    EXPECT_EQ(Tvx_solveProb(model), 0);  // linear models solve by simplex
    EXPECT_EQ(Tvx_getStatus(model), 1);
    EXPECT_EQ(Tvx_computeIIS(model), -3005);  // a feasible model has no IIS
    EXPECT_EQ(Tvx_readProb(model, "x.mps"), -1001);
    // The failed read left the model empty.
    EXPECT_EQ(Tvx_writeProb(model, "x.mps"), -2001);
}

// Values outside a parameter's bounds (and NaN) are refused with -4000, logged, and leave the
// value as it was; the bounds themselves are accepted.
TEST_F(FrameModel, ParameterValuesOutsideTheirBoundsAreRefusedAtTheCall) {
    struct IntCase {
        const char* name;
        int value;
        TvxResult code;
    };
    for (const IntCase& c : {IntCase{"Method", 99, -4000}, IntCase{"Method", 3, -4000}, IntCase{"Method", -3, -4000},
                             IntCase{"Presolve", -7, -4000}, IntCase{"SPX/MaxIterations", -5, -4000},
                             IntCase{"NumThreads", -1, -4000}, IntCase{"Method", 2, 0}, IntCase{"Method", -2, 0},
                             IntCase{"SPX/MaxIterations", 0, 0}}) {
        int before = 0, after = 0;
        Tvx_getIntParam(model, c.name, &before);
        EXPECT_EQ(Tvx_setIntParam(model, c.name, c.value), c.code) << c.name << " " << c.value;
        Tvx_getIntParam(model, c.name, &after);
        EXPECT_EQ(after, c.code == 0 ? c.value : before) << c.name << " " << c.value;
    }
    struct RealCase {
        const char* name;
        double value;
        TvxResult code;
    };
    const double nan = std::nan("");
    for (const RealCase& c : {RealCase{"MaxTime", nan, -4000}, RealCase{"MaxTime", -1.0, -4000},
                              RealCase{"SPX/PrimalTolerance", 0.002, -4000}, RealCase{"IPM/GapTolerance", nan, -4000},
                              RealCase{"SPX/PrimalTolerance", 0.001, 0}, RealCase{"MaxTime", 0.0, 0}}) {
        double before = 0, after = 0;
        Tvx_getRealParam(model, c.name, &before);
        EXPECT_EQ(Tvx_setRealParam(model, c.name, c.value), c.code) << c.name << " " << c.value;
        Tvx_getRealParam(model, c.name, &after);
        EXPECT_EQ(after, c.code == 0 ? c.value : before) << c.name << " " << c.value;
    }
    EXPECT_NE(log.find("Parameter [Method] takes values in [-2, 2]: 99 refused.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Parameter [MaxTime] takes values in [0, 1.7976931348623157e+308]: -1 refused.\n"),
              std::string::npos)
        << log;

    // Nothing refused reaches a solve: the model still solves.
    Tvx_setRealParam(model, "MaxTime", 100.0);
    addColumns(1);
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 1);
}
