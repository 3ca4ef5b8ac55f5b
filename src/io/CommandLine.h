#pragma once
// The command-line front end behind Tvx_startCmd: reads a model file, applies name=value
// settings, solves, and writes solution and basis files next to the model; also runs model
// sanitising. It works through the public interface, looks up a setting's parameter type in
// the model's parameters, and puts the files of a run in place together (writeTogether).
#include <functional>
#include <string>

#include "tarvex.h"

namespace Tarvo {

// The error box on standard error: a rule of "=", the code, the code's text, the rule again.
void printErrorBox(TvxResult code);
// The same box with a reason of its own and no code line.
void printReasonBox(const std::string& reason);

// Runs `write`, whose files appear together or not at all (a FileTargetGroup): when it returns
// 0 they are put in place, and when they cannot be, the reason and the error box with -1002
// go to standard error. Returns write's code, or -1002; after a failure every target holds
// what it held before.
int writeTogether(const std::function<int()>& write);

// The path before ".sol" and ".bas" for a model file argument: the file part up to its last
// "." (all of it when it has none), behind the argument's directory part.
std::string resultFileStem(const std::string& modelFile);

// Applies one "name=value" setting as an integer, a real or a text parameter, in that order
// of attempts; a numeric value must be wholly a decimal number (no hexadecimal, "inf" or
// "nan"). A malformed or unknown setting, or a
// value the parameter does not take, only warns on standard error and changes nothing.
void applySetting(Tvx_Mdl* model, const std::string& setting);

}  // namespace Tarvo
