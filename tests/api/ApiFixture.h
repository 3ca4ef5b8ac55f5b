#pragma once
// Shared setup of the interface tests: an installation directory for TARVEX_HOME, models
// whose log lines are captured, and results installed in place of a solve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "api/Handles.h"
#include "tarvex.h"

namespace apitest {

// A temporary installation with the library directory that the installation check wants.
inline const std::string& installationHome() {
    static const ProcessScratchDir dir("tarvex_api_home_");
    static const std::string home = [] {
        std::filesystem::create_directories(dir.path() / "linux64-x86" / "lib");
        return dir.path().string();
    }();
    return home;
}

// Sets TARVEX_HOME for the scope of one test and restores the previous state.
class HomeGuard {
public:
    explicit HomeGuard(const char* value) {
        if (const char* old = std::getenv("TARVEX_HOME")) previous_ = std::make_unique<std::string>(old);
        if (value)
            ::setenv("TARVEX_HOME", value, 1);
        else
            ::unsetenv("TARVEX_HOME");
    }
    ~HomeGuard() {
        if (previous_)
            ::setenv("TARVEX_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("TARVEX_HOME");
    }

private:
    std::unique_ptr<std::string> previous_;
};

// A call that must be refused with `code`, writing the one log line `line`.
struct RefusedCall {
    const char* what;
    std::function<TvxResult()> call;
    TvxResult code;
    std::string line;
};

inline void collectLine(const char* line, void* data) {
    static_cast<std::string*>(data)->append(line);
}

// A model with a valid installation, console off and its log lines collected in `log`.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<HomeGuard>(installationHome().c_str());
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        Tvx_setLogCallback(model, collectLine, &log);
    }
    void TearDown() override {
        Tvx_freeMdl(&model);
        home_.reset();
    }

    Tarvo::Model& object() { return *Tarvo::toModel(model); }

    // Makes the call on an empty log: its code, and exactly its line.
    void expectRefused(const RefusedCall& refused) {
        SCOPED_TRACE(refused.what);
        log.clear();
        EXPECT_EQ(refused.call(), refused.code);
        EXPECT_EQ(log, refused.line + "\n");
    }

    // Replaces the model by a new empty one, console off, whose lines go to an empty `log`.
    void renewModel() {
        Tvx_freeMdl(&model);
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        log.clear();
        Tvx_setLogCallback(model, collectLine, &log);
    }

    // Columns with bounds [0, 10], objective j + 1 and names c<j>.
    void addColumns(int n) {
        for (int j = 0; j < n; ++j) {
            std::string name = "c" + std::to_string(j);
            ASSERT_EQ(Tvx_addCol(model, 0, 10, j + 1, 0, nullptr, nullptr, name.c_str(), 0), 0);
        }
    }

    // Installs a result as a finished solve would leave it.
    Tarvo::ModelResult& installResult(int status, double sense = 1.0) {
        Tarvo::Model& m = object();
        m.ensureStoreLoaded();
        m.result = std::make_unique<Tarvo::ModelResult>(m.store->rowCount(), m.store->columnCount());
        m.result->status = status;
        m.result->sense = sense;
        return *m.result;
    }

    Tvx_Mdl* model = nullptr;
    std::string log;

private:
    std::unique_ptr<HomeGuard> home_;
};

}  // namespace apitest
