#pragma once
// Model sanitising: the problem, column and row names of a model are replaced by generated
// ones, the model is written as S + "_sanitized." + E beside the model file S.E, and a JSON
// mapping S + "_mapping.json" records the way back. Undoing reads the mapping and the
// sanitised model next to it and writes T + "_undo_sanitized." + F with the old names.
#include <string>

#include "tarvex.h"

namespace Tarvo {

// Both run on a model the caller created and frees, print their progress on standard output
// and their failures as error boxes on standard error, and return 0 or a failure code.
int sanitizeModelFile(Tvx_Mdl* model, const std::string& modelFile);
int undoSanitizedModelFile(Tvx_Mdl* model, const std::string& mappingFile);

// "/" and "\" both separate directories. The directory part keeps its final separator and
// has every "\" turned into "/"; without a separator it is empty.
void splitDirectory(const std::string& path, std::string& directory, std::string& file);
// The stem is everything before the first "." of the file part (with the directory as
// given), the extension everything after it; false when the file part holds no ".".
bool splitExtension(const std::string& path, std::string& stem, std::string& extension);

// "<prefix><counter in upper-case hexadecimal, zero-padded to width>".
std::string generatedName(const std::string& prefix, unsigned counter, int width);

}  // namespace Tarvo
