#include "io/Sanitize.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

#include "core/Exceptions.h"
#include "io/CommandLine.h"
#include "io/FileTarget.h"

namespace Tarvo {
namespace {

using Json = nlohmann::json;

// A failure that has been reported already; ends the run with its code.
struct Stopped {
    int code;
};

void check(TvxResult code) {
    if (code != 0) {
        printErrorBox(code);
        throw Stopped{code};
    }
}

[[noreturn]] void stopWithReason(const std::string& reason) {
    printReasonBox(reason);
    throw Stopped{-1};
}

// The names of one kind of line, reached through the interface.
struct NameList {
    int (*count)(Tvx_Mdl*);
    TvxResult (*get)(Tvx_Mdl*, int, char*, int, int*);
    TvxResult (*set)(Tvx_Mdl*, int, const int*, const char* const*);
};
const NameList kColumns{Tvx_getNumCols, Tvx_getColName, Tvx_setColNames};
const NameList kLinearRows{Tvx_getNumRows, Tvx_getRowName, Tvx_setRowNames};
const NameList kIndicatorRows{Tvx_getNumIndicators, Tvx_getIndicatorName, Tvx_setIndicatorNames};

std::string nameOf(Tvx_Mdl* model, const NameList& list, int index) {
    int length = 0;
    check(list.get(model, index, nullptr, 0, &length));
    std::string buffer(size_t(std::max(length, 0)) + 1, '\0');
    check(list.get(model, index, buffer.data(), int(buffer.size()), nullptr));
    return buffer.c_str();
}

void setName(Tvx_Mdl* model, const NameList& list, int index, const std::string& name) {
    const char* text = name.c_str();
    check(list.set(model, 1, &index, &text));
}

std::string problemName(Tvx_Mdl* model) {
    char buffer[1024] = {};
    check(Tvx_getStrAttr(model, "ProbName", sizeof buffer, buffer));
    return buffer;
}

// The names of the lines of some kinds, in order, with the longest length.
struct Lines {
    std::vector<std::pair<const NameList*, int>> at;
    std::vector<std::string> names;
    size_t longest = 0;
};

Lines readLines(Tvx_Mdl* model, std::initializer_list<const NameList*> kinds) {
    Lines lines;
    for (const NameList* kind : kinds) {
        const int count = kind->count(model);
        for (int i = 0; i < count; ++i) {
            lines.at.emplace_back(kind, i);
            lines.names.push_back(nameOf(model, *kind, i));
            lines.longest = std::max(lines.longest, lines.names.back().size());
        }
    }
    return lines;
}

// Gives every line a generated name that no line had before; returns generated → old.
Json renameLines(Tvx_Mdl* model, const Lines& lines, const char* prefix, int width) {
    const std::unordered_set<std::string> old(lines.names.begin(), lines.names.end());
    Json mapping = Json::object();
    unsigned counter = 1;
    for (size_t k = 0; k < lines.names.size(); ++k) {
        std::string name = generatedName(prefix, counter++, width);
        while (old.count(name)) name = generatedName(prefix, counter++, width);
        setName(model, *lines.at[k].first, lines.at[k].second, name);
        mapping[name] = lines.names[k];
    }
    return mapping;
}

std::string filePart(const std::string& path) {
    std::string directory, file;
    splitDirectory(path, directory, file);
    return file;
}

// Writes the mapping file whole or not at all (an older one stays as it was); a failure
// prints its cause (a refused target, a full file system) and the error box with -1002.
// Inside writeTogether the file is put in place with the others.
void writeMapping(const std::string& mappingFile, const std::string& text) {
    try {
        FileTarget target(mappingFile);
        std::unique_ptr<OutputFileStream> out = target.openStream(0);
        // In pieces the stream's 32-bit counts can take.
        for (size_t at = 0; at < text.size();) {
            const int32_t piece = int32_t(std::min(text.size() - at, size_t(1) << 30));
            if (out->write(text.data() + at, piece) != piece) throw target.failure(*out);
            at += size_t(piece);
        }
        target.finish(*out);
    } catch (const FileWriteException& e) {
        if (namesItsCause(e)) std::fprintf(stderr, "%s\n", e.what());
        check(-1002);
    }
}

int sanitize(Tvx_Mdl* model, const std::string& modelFile) {
    std::string stem, extension;
    if (!splitExtension(modelFile, stem, extension))
        stopWithReason("The model file name has no extension.");
    const std::string sanitizedFile = stem + "_sanitized." + extension;
    const std::string mappingFile = stem + "_mapping.json";

    Json mapping = Json::object();
    mapping["SourceFile"] = filePart(modelFile);
    const std::string oldName = problemName(model);
    if (!oldName.empty() && oldName != "no_name") {
        unsigned counter = 1;
        std::string name = generatedName("Prob", counter, 4);
        while (name == oldName) name = generatedName("Prob", ++counter, 4);
        check(Tvx_setStrAttr(model, "ProbName", name.c_str()));
        mapping["ProbName"] = Json{{name, oldName}};
        std::fputs("ProbName sanitized.\n\n", stdout);
    }

    const Lines columns = readLines(model, {&kColumns});
    const int columnWidth = std::max(int(columns.longest) - 1, 0);
    mapping["Variables"] = renameLines(model, columns, "C", columnWidth);
    std::printf("Sanitized variables count   : %zu\n", columns.names.size());

    // Linear and indicator rows share the row names; both are sanitised.
    const Lines rows = readLines(model, {&kLinearRows, &kIndicatorRows});
    const int rowWidth = std::max(columnWidth, int(rows.longest) - 1);
    mapping["Constraints"] = renameLines(model, rows, "R", rowWidth);
    std::printf("Sanitized constraints count : %zu\n", rows.names.size());

    mapping["SanitizedFile"] = filePart(sanitizedFile);
    mapping["MappingFile"] = filePart(mappingFile);
    std::string text;
    try {
        text = mapping.dump(4);
    } catch (const Json::exception&) {
        stopWithReason("The model holds names that are not valid UTF-8.");
    }

    // The sanitised model and its mapping appear together or not at all: a failure leaves
    // older ones as they were.
    if (const int code = writeTogether([&] {
            check(Tvx_writeProb(model, sanitizedFile.c_str()));
            writeMapping(mappingFile, text + '\n');
            return 0;
        }))
        throw Stopped{code};
    std::printf("File sanitized              : %s\n", sanitizedFile.c_str());
    std::printf("File Mapping                : %s\n\n", mappingFile.c_str());
    return 0;
}

bool isBareFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

bool holdsOnlyTexts(const Json& object) {
    return std::all_of(object.begin(), object.end(), [](const Json& value) { return value.is_string(); });
}

// Puts back the old names of the lines from a generated → old mapping; a missing key reads
// as empty, which fits only a model without such lines.
void restoreLines(Tvx_Mdl* model, const Json& mapping, const char* key, std::initializer_list<const NameList*> kinds,
                  const char* what) {
    const Lines lines = readLines(model, kinds);
    if (!mapping.contains(key) && !lines.names.empty()) stopWithReason("The mapping file is incomplete.");
    const Json& names = mapping.contains(key) ? mapping[key] : Json::object();
    if (names.size() != lines.names.size())
        stopWithReason(std::string("The ") + what + " count of the mapping file and model file does not match.");
    for (size_t k = 0; k < lines.names.size(); ++k) {
        const auto it = names.find(lines.names[k]);
        if (it == names.end())
            stopWithReason(std::string("The ") + what + " of the mapping file and model file does not match.");
        setName(model, *lines.at[k].first, lines.at[k].second, it->get<std::string>());
    }
}

int undo(Tvx_Mdl* model, const std::string& mappingFile) {
    std::ifstream in(mappingFile, std::ios::binary);
    if (!in.is_open()) check(-1001);
    const Json mapping = Json::parse(in, nullptr, false);
    if (mapping.is_discarded()) check(-1100);
    if (!mapping.is_object() || !mapping.contains("SanitizedFile") || !mapping.contains("SourceFile"))
        stopWithReason("The mapping file is incomplete.");
    bool normal = mapping["SanitizedFile"].is_string() && mapping["SourceFile"].is_string() &&
                  isBareFileName(mapping["SanitizedFile"].get<std::string>());
    for (const char* key : {"Variables", "Constraints", "ProbName"})
        if (mapping.contains(key)) normal = normal && mapping[key].is_object() && holdsOnlyTexts(mapping[key]);
    if (!normal) stopWithReason("The mapping file format is abnormal.");

    std::string directory, file;
    splitDirectory(mappingFile, directory, file);
    const std::string sanitizedFile = directory + mapping["SanitizedFile"].get<std::string>();
    std::printf("%s\n", sanitizedFile.c_str());
    check(Tvx_readProb(model, sanitizedFile.c_str()));

    if (mapping.contains("ProbName")) {
        const Json& names = mapping["ProbName"];
        const auto it = names.find(problemName(model));
        if (it == names.end()) stopWithReason("The ProbName of the mapping file and model file does not match.");
        check(Tvx_setStrAttr(model, "ProbName", it->get<std::string>().c_str()));
        std::fputs("ProbName undo sanitized.\n\n", stdout);
    }
    restoreLines(model, mapping, "Variables", {&kColumns}, "Variables");
    std::printf("Undo sanitized variables count   : %d\n", Tvx_getNumCols(model));
    restoreLines(model, mapping, "Constraints", {&kLinearRows, &kIndicatorRows}, "Constraints");
    std::printf("Undo sanitized constraints count : %d\n", Tvx_getNumRows(model) + Tvx_getNumIndicators(model));

    std::string stem, extension;
    if (!splitExtension(sanitizedFile, stem, extension))
        stopWithReason("The sanitized model file name has no extension.");
    const std::string output = stem + "_undo_sanitized." + extension;
    std::printf("File undo sanitized              : %s\n\n", output.c_str());
    check(Tvx_writeProb(model, output.c_str()));
    return 0;
}

template <typename Fn>
int reported(Fn&& fn) {
    try {
        const int code = fn();
        std::fflush(stdout);
        return code;
    } catch (const Stopped& stop) {
        std::fflush(stdout);
        return stop.code;
    }
}

}  // namespace

int sanitizeModelFile(Tvx_Mdl* model, const std::string& modelFile) {
    return reported([&] { return sanitize(model, modelFile); });
}

int undoSanitizedModelFile(Tvx_Mdl* model, const std::string& mappingFile) {
    return reported([&] { return undo(model, mappingFile); });
}

void splitDirectory(const std::string& path, std::string& directory, std::string& file) {
    const size_t separator = path.find_last_of("/\\");
    directory = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    std::replace(directory.begin(), directory.end(), '\\', '/');
    file = separator == std::string::npos ? path : path.substr(separator + 1);
}

bool splitExtension(const std::string& path, std::string& stem, std::string& extension) {
    const size_t separator = path.find_last_of("/\\");
    const size_t dot = path.find('.', separator == std::string::npos ? 0 : separator + 1);
    if (dot == std::string::npos) return false;
    stem = path.substr(0, dot);
    extension = path.substr(dot + 1);
    return true;
}

std::string generatedName(const std::string& prefix, unsigned counter, int width) {
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%X", counter);
    return prefix + std::string(size_t(std::max(width - length, 0)), '0') + digits;
}

}  // namespace Tarvo
