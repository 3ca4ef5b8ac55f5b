#pragma once
// Clocks of the interior-point framework. A clock accumulates seconds from one of three
// sources, can be started and stopped in nested pairs (only the outermost pair reads the
// source) and can change its source keeping the seconds accumulated so far.
#include <cstdint>
#include <string>

namespace Tarvo {

inline constexpr const char* kTvxClockUnit = "src/Ips/Util/Misc/TvxClock";

// Sources: 0 user CPU time of the process (centiseconds), 1 calendar time (whole seconds,
// microseconds kept only while stopped), 2 OpenMP wall clock, 3 none yet (the clock takes
// the kind of its first start).
enum TvxClockKind : int32_t { kClockCpu = 0, kClockCalendar = 1, kClockWall = 2, kClockIdle = 3 };

// A plain record in aligned storage. While running, the accumulator holds the accumulated
// time minus the source reading at the outermost start.
struct TvxClock {
    union {
        int32_t centiseconds;  // kind 0
        int64_t seconds;       // kind 1
        double wallSeconds;    // kind 2
    } accumulator;
    int64_t microseconds;  // sub-second part of a stopped kind-1 clock
    double lastElapsed;    // the last elapsed(); start writes it too
    int32_t depth;         // starts not yet matched by a stop; running while not 0
    int32_t kind;
    int32_t switchable;    // created with kind 3: follows the kind given to each start
    int32_t enabled;       // start and stop do nothing while 0

    // Clears the accumulator and the depth; an invalid kind is fatal.
    void reset();
    // Starts (the outermost start samples the source); a switchable clock first takes kind.
    void start(int32_t kind);
    // Stops; only the stop that ends the outermost start samples the source. A stop without
    // start only counts (depth -1).
    void stop();
    // Accumulated seconds including the running interval; stored in lastElapsed.
    double elapsed();
    // Changes the source keeping the accumulated seconds (at the new kind's resolution).
    void setKind(int32_t kind);
    // Sets the accumulated seconds; a running clock keeps running from there.
    void setElapsed(double seconds);
};

// Allocates and resets a clock of the given kind: 0, -2 when memory is short, -1 for an
// invalid kind (anything but 0 to 3).
int createClock(TvxClock** out, int32_t kind);
// Releases a clock from createClock; null does nothing.
void freeClock(TvxClock* clock);

// One clock of each source, indexed by kind.
class TvxMultiClock {
public:
    // Creates the three clocks; the first failure raises TvxFatalError with its code.
    TvxMultiClock();
    virtual ~TvxMultiClock();
    TvxMultiClock(const TvxMultiClock&) = delete;
    TvxMultiClock& operator=(const TvxMultiClock&) = delete;

    // Starts each clock with its own kind; stops each running one; resets all three.
    void startAll();
    void stopRunning();
    void resetAll();

    TvxClock* clocks[3] = {nullptr, nullptr, nullptr};
};
int createMultiClock(TvxMultiClock** out);

// The framework's message-carrying exception.
class MdlException {
public:
    explicit MdlException(std::string message) : message_(std::move(message)) {}
    MdlException(const MdlException&) = default;
    virtual ~MdlException() = default;
    virtual std::string getMessage() const { return message_; }

private:
    std::string message_;
};

}  // namespace Tarvo
