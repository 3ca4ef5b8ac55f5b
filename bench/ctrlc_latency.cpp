// How long a solve takes to stop after Ctrl-C. A model of the Netlib set is solved on a thread
// of its own; after a delay the interrupt handler runs (as a press of Ctrl-C would run it) and
// the time until the solve returns is measured. The delays sweep the run so that the press
// falls into each of its phases; the last log line before the press names the phase.
//
//   bench_ctrlc_latency [--model dfl001 | --file path] [name=value ...] [--delays 5,10,20,...]
//                       [--repeat R] [--maxtime | --read]
//
// --model names a problem of the Netlib set, --file any model file. Defaults: dfl001 with
// "Method" 2 "NumThreads" 1, delays from 5 ms doubling until the solve ends before the press
// (measured by a run without a press, which given delays skip), each delay once. A press
// waits until the library listens for Ctrl-C. Per press: the delay, the phase, the result code
// (-9002 when the press stopped the run) and the latency; then the largest and the median
// latency of the presses that stopped a run. --maxtime sets "MaxTime" to each delay instead
// of pressing: the latency is then the time past the limit until the solve returns (-9001
// when the limit stopped the run), the phase the last log line when the limit passed. --read
// presses during the reading of the model file instead (delays from its start; -9002 when the
// press stopped the read).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchHome.h"
#include "BenchSettings.h"
#include "core/RunControl.h"
#include "tarvex.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Press {
    int delay = 0;
    int code = 0;
    double latencyMs = 0;
    std::string phase;
};

struct LastLine {
    std::mutex mutex;
    std::string text;
};

void onLine(const char* text, void* data) {
    auto* last = static_cast<LastLine*>(data);
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    std::lock_guard<std::mutex> lock(last->mutex);
    last->text = line;
}

// Waits until the library listens for Ctrl-C (a press before it would go to the default
// handler, as it would in a console) or the call has ended.
void awaitListening(const std::atomic<bool>& ended) {
    for (;;) {
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler == Tarvo::onCtrlCSignal || ended.load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The time from a press `delay` ms into the read of the file until the read returns (no
// press when negative); false when the file cannot be read without one.
bool pressDuringRead(Tvx_Mdl* model, const std::string& file, int delay, Press& press, double& readSeconds) {
    Tarvo::resetCtrlCCount();
    int code = 0;
    Clock::time_point end;
    const Clock::time_point start = Clock::now();
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        code = Tvx_readProb(model, file.c_str());
        end = Clock::now();
        ended = true;
    });
    Clock::time_point pressed = start;
    if (delay >= 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(delay));
        awaitListening(ended);
        pressed = Clock::now();
        press.phase = "read";
        Tarvo::onCtrlCSignal(SIGINT);
    }
    reader.join();
    Tarvo::resetCtrlCCount();
    press.delay = delay;
    press.code = code;
    press.latencyMs = std::chrono::duration<double, std::milli>(end - pressed).count();
    readSeconds = std::chrono::duration<double>(end - start).count();
    Tvx_freeMdl(&model);
    return delay >= 0 || code == 0;
}

// One solve with a press after `delay` ms (none when negative); false when the model cannot
// be read.
bool pressDuring(const std::string& file, const std::vector<std::string>& settings, int delay, bool limit,
                 bool read, Press& press, double& solveSeconds) {
    Tvx_Mdl* model = nullptr;
    Tvx_createMdl(&model);
    if (!model) return false;
    Tvx_setLogToConsole(model, 0);
    LastLine last;
    Tvx_setLogCallback(model, onLine, &last);
    if (read) return pressDuringRead(model, file, delay, press, solveSeconds);
    if (Tvx_readProb(model, file.c_str()) != 0) {
        Tvx_freeMdl(&model);
        return false;
    }
    for (const std::string& s : settings) applyBenchSetting(model, s);
    if (limit && delay >= 0) Tvx_setRealParam(model, "MaxTime", delay / 1000.0);
    Tarvo::resetCtrlCCount();
    int code = 0;
    Clock::time_point end;
    const Clock::time_point start = Clock::now();
    std::atomic<bool> ended{false};
    std::thread solver([&] {
        code = Tvx_solveProb(model);
        end = Clock::now();
        ended = true;
    });
    Clock::time_point pressed = start;
    if (delay >= 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(delay));
        if (!limit) awaitListening(ended);
        pressed = Clock::now();
        {
            std::lock_guard<std::mutex> lock(last.mutex);
            press.phase = last.text;
        }
        if (!limit) Tarvo::onCtrlCSignal(SIGINT);
    }
    solver.join();
    Tarvo::resetCtrlCCount();
    press.delay = delay;
    press.code = code;
    press.latencyMs = std::chrono::duration<double, std::milli>(end - pressed).count();
    solveSeconds = std::chrono::duration<double>(end - start).count();
    Tvx_freeMdl(&model);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "dfl001", path;
    std::vector<std::string> settings = {"Method=2", "NumThreads=1"};
    std::vector<int> delays;
    int repeat = 1;
    bool ownSettings = false, limit = false, read = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            name = argv[++i];
        } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            path = argv[++i];
        } else if (std::strcmp(argv[i], "--delays") == 0 && i + 1 < argc) {
            for (char* token = std::strtok(argv[++i], ","); token; token = std::strtok(nullptr, ","))
                delays.push_back(std::atoi(token));
        } else if (std::strcmp(argv[i], "--maxtime") == 0) {
            limit = true;
        } else if (std::strcmp(argv[i], "--read") == 0) {
            read = true;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::strchr(argv[i], '=')) {
            if (!ownSettings) settings.clear();
            ownSettings = true;
            settings.push_back(argv[i]);
        }
    }
    ensureBenchInstallationHome();
    const std::string file = path.empty() ? std::string(TARVEX_BENCH_DATA) + "/netlib/" + name + ".mps.gz" : path;
    if (!path.empty()) name = path.substr(path.find_last_of('/') + 1);

    if (read) limit = false;
    // The run without a press gives the sweep of delays; given delays need none (a model that
    // takes long to solve is measured in its early phases alone).
    if (delays.empty()) {
        Press none;
        double whole = 0;
        if (!pressDuring(file, settings, -1, limit, read, none, whole)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        std::printf("%s: the %s without a press takes %.3f s (code %d)\n", name.c_str(), read ? "read" : "solve",
                    whole, none.code);
        for (int d = 5; d < whole * 1000.0; d *= 2) delays.push_back(d);
    }

    std::printf("%8s %6s %11s  %s\n", "delay ms", "code", "latency ms", "phase (last log line before the press)");
    std::vector<double> stopped;
    for (int r = 0; r < repeat; ++r)
        for (int delay : delays) {
            Press p;
            double seconds = 0;
            pressDuring(file, settings, delay, limit, read, p, seconds);
            std::printf("%8d %6d %11.1f  %.70s\n", p.delay, p.code, p.latencyMs, p.phase.c_str());
            std::fflush(stdout);
            if (p.code == (limit ? -9001 : -9002)) stopped.push_back(p.latencyMs);
        }
    if (!stopped.empty()) {
        std::sort(stopped.begin(), stopped.end());
        std::printf("\n%zu %s stopped the run: largest latency %.1f ms, median %.1f ms\n", stopped.size(),
                    limit ? "time limits" : "presses", stopped.back(), stopped[stopped.size() / 2]);
    }
    return 0;
}
