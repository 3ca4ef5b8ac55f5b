#pragma once
#include <cstdint>
#include <string>

#include "io/MpsNumbers.h"

namespace Tarvo {

class CompressedSparseMatrix;
class MpsFileModel;
class SosSet;
struct IndicatorRecord;

// The parts of a model that the MPS writer takes beside the file model; all optional.
struct MpsWriteSections {
    const CompressedSparseMatrix* quadraticObjective = nullptr;  // columns x columns, symmetric
    int32_t numberQuadraticConstraints = 0;
    const int32_t* quadraticRows = nullptr;
    const CompressedSparseMatrix* const* quadraticMatrices = nullptr;
    int32_t numberSos = 0;
    const SosSet* const* sosSets = nullptr;
    int32_t numberCones = 0;
    const int32_t* coneStarts = nullptr;   // numberCones + 1 entries
    const int32_t* coneMembers = nullptr;  // column indices
    const int32_t* coneTypes = nullptr;    // 1 quadratic, 2 rotated quadratic
    int32_t numberIndicators = 0;
    const IndicatorRecord* indicators = nullptr;
};

// Writes the file model as an MPS file. compression: 1 gzip (".gz" is appended to the name
// unless present), 2 bzip2 (".bz2"), otherwise what the name's ending says (gzip for ".gz",
// bzip2 for ".bz2", else plain text). formatType: 0 fixed form with
// 12-character numbers, 1 free form with full precision, 2 fixed form with IEEE numbers; names
// longer than 8 characters switch fixed form to free form. pairsPerLine: 1 or 2.
// The file is written under a temporary name and renamed on success, so a failure leaves an
// existing file untouched. Raises FileWriteException when the output cannot be created or
// written, or, before anything is written, when the problem name or a row or column name holds
// a blank or a control character (the reader would take it back as another name), or a finite
// column bound beyond 1e25 in magnitude (the reader takes such a bound as infinite; a fixed
// continuous column keeps its value); ErrorException for a cone type other than 1 or 2. Bounds
// and sides beyond 1e100 in magnitude are infinite, all others are written finite, so the file
// reads back as the same model. The problem name is written whole.
void writeMps(MpsFileModel& model, const std::string& fileName, int compression, int formatType,
              int pairsPerLine, const MpsWriteSections& sections = MpsWriteSections());

}  // namespace Tarvo
