#pragma once
#include <memory>
#include <string>

#include "core/Logging.h"

namespace Tarvo {

// Progress table of the simplex-type algorithms: a header and one fixed-width line per
// reported iteration. The header counter is shared by every logger of the process.
class SimplexLogger : public SolverLogger {
public:
    SimplexLogger() = default;
    explicit SimplexLogger(const SolverLogger& base) : SolverLogger(base) {}

    void logIteration(int iteration, double objective, double dualInfeasibility,
                      double primalInfeasibility, double seconds, const std::string& suffix);

    static const char* headerLine();
    // Lines written since the last header, over all loggers of the process.
    static int headerCounter();
    // The next iteration line of any logger is preceded by the header.
    static void resetHeaderCounter();
};

std::shared_ptr<std::string> formatPushCounts(int primalPushes, int dualPushes);
std::shared_ptr<std::string> formatBlockProgress(int count, int done);
std::shared_ptr<std::string> formatColumnGenerationPass(int pass);

}  // namespace Tarvo
