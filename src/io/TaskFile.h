#pragma once
// Task files: one model with its public parameters and its last solution in a compact
// little-endian binary file (extension ".tvx"). A header of 43 bytes is followed by up to
// three sections, always in the order parameters, model, solution.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "core/ResultCodes.h"

namespace Tarvo {

class Model;

inline constexpr int32_t kTaskFileVersion = 2501;
inline constexpr int32_t kTaskHeaderBytes = 43;
inline constexpr char kTaskFileExtension[] = ".tvx";

// Writes the asked-for parts of the model. Problem data and parameter table are built
// before the file is touched, and the bytes go to a temporary file that replaces the target
// only when complete, so a failure leaves an existing file as it was. An empty model writes
// the header and, when asked, the parameters. 0, the build's code, or -1002.
TvxResult writeTaskFile(Model& model, const std::string& fileName, bool withModel,
                        bool withParameters, bool withSolution);

// Reads the asked-for parts from the stream. Everything is read and checked before the model
// changes: a damaged or truncated file gives -1001 and a foreign format version -1101, with
// the model as it was. A solution read without its model must fit the model's dimensions.
// "Remote/Server" and "Remote/File/..." of a file are never applied: a file from elsewhere
// must not redirect where the next remote task sends the token or puts its files.
// `requireWhole`, when given, runs once the sections are read and before the model changes: a
// compressed file checks there that it is whole behind the last section read (it raises
// FileReadException when not).
TvxResult readTaskFile(Model& model, std::istream& in, bool withModel, bool withParameters,
                       bool withSolution, const std::function<void()>& requireWhole = {});

}  // namespace Tarvo
