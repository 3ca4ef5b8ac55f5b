// Documentation of the framework parameters from their declarations: text blocks, listing
// lines with wrapped descriptions, and LaTeX paragraphs. Everything goes through the
// messenger at category 0, level 3.
#include <algorithm>
#include <cstdio>

#include "ipm/misc/IndexSort.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"

namespace Tarvo {
namespace {

constexpr int32_t kLevel = 3;

const char* typeText(int32_t type) {
    switch (type) {
        case kParamNumber: return "real type";
        case kParamInteger: return "integer type";
        case kParamString: return "string type";
        default: return "unknown type";
    }
}

void wrap(TvxMessenger& m, const std::string& text, int32_t indent, int32_t width) {
    m.printWrapped(kMsgParam, kLevel, indent, width, text.c_str());
}

}  // namespace

std::string latexEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '_' || c == '^') out += '\\';
        out += c;
    }
    return out;
}

std::string latexNumber(double value) {
    char buffer[255];
    formatBounded(buffer, sizeof buffer, "%g", value);
    std::string out;
    bool replaced = false;
    for (const char* p = buffer; *p; ++p) {
        if (*p == 'e') {
            out += " \\cdot 10^{";
            replaced = true;
        } else {
            out += *p;
        }
    }
    if (replaced) out += '}';
    return out;
}

void TvxParam::printBlock(TvxMessenger& m) const {
    m.printf(kMsgParam, kLevel, "\n### %s (%s) ###\nCategory: %s\nDescription: %s\n", name_.c_str(),
             typeText(type_), category_.c_str(), shortDescription_.c_str());
    if (type_ == kParamNumber) {
        if (hasLower_) m.printf(kMsgParam, kLevel, "%g", lower_);
        else m.printf(kMsgParam, kLevel, "%s", "-inf");
        m.printf(kMsgParam, kLevel, "%s", hasLower_ && lowerStrict_ ? " < " : " <= ");
        m.printf(kMsgParam, kLevel, "(%g)", defaultValue_);
        m.printf(kMsgParam, kLevel, "%s", hasUpper_ && upperStrict_ ? " < " : " <= ");
        if (hasUpper_) m.printf(kMsgParam, kLevel, "%g\n", upper_);
        else m.printf(kMsgParam, kLevel, "%s", "+inf\n");
    } else if (type_ == kParamInteger) {
        if (hasLower_) m.printf(kMsgParam, kLevel, "%d", getLowerBoundInt());
        else m.printf(kMsgParam, kLevel, "%s", "-inf");
        m.printf(kMsgParam, kLevel, " <= (%d) <= ", getDefaultInteger());
        if (hasUpper_) m.printf(kMsgParam, kLevel, "%d\n", getUpperBoundInt());
        else m.printf(kMsgParam, kLevel, "%s", "+inf\n");
    } else if (type_ == kParamString) {
        m.printf(kMsgParam, kLevel, "%s", "Valid Settings:\n");
        for (const auto& [value, description] : allowed_)
            m.printf(kMsgParam, kLevel, "\t%s (%s)\n", value.c_str(), description.c_str());
        m.printf(kMsgParam, kLevel, "Default: \"%s\"\n", defaultString_.c_str());
    }
}

void TvxParam::printLine(TvxMessenger& m) const {
    m.printf(kMsgParam, kLevel, "%-30s", name_.c_str());
    // In the listing a missing bound counts as strict.
    const char* lowerSign = !hasLower_ || lowerStrict_ ? " <  " : " <= ";
    const char* upperSign = !hasUpper_ || upperStrict_ ? " <  " : " <= ";
    if (type_ == kParamNumber) {
        if (hasLower_) m.printf(kMsgParam, kLevel, "%10g", lower_);
        else m.printf(kMsgParam, kLevel, "%10s", "-inf");
        m.printf(kMsgParam, kLevel, "%s", lowerSign);
        m.printf(kMsgParam, kLevel, "(%11g)", defaultValue_);
        m.printf(kMsgParam, kLevel, "%s", upperSign);
        if (hasUpper_) m.printf(kMsgParam, kLevel, "%-10g\n", upper_);
        else m.printf(kMsgParam, kLevel, "%-10s\n", "+inf");
    } else if (type_ == kParamInteger) {
        if (hasLower_) m.printf(kMsgParam, kLevel, "%10d <= ", getLowerBoundInt());
        else m.printf(kMsgParam, kLevel, "%10s <  ", "-inf");
        m.printf(kMsgParam, kLevel, "(%11d)", getDefaultInteger());
        if (hasUpper_) m.printf(kMsgParam, kLevel, " <= %-10d\n", getUpperBoundInt());
        else m.printf(kMsgParam, kLevel, " <  %-10s\n", "+inf");
    } else if (type_ == kParamString) {
        m.printf(kMsgParam, kLevel, "(\"%s\")\n", defaultString_.c_str());
    }
    m.printf(kMsgParam, kLevel, "%s", "   ");
    wrap(m, shortDescription_, 3, 76);
    if (!longDescription_.empty()) {
        m.printf(kMsgParam, kLevel, "%s", "\n     ");
        wrap(m, longDescription_, 5, 74);
    }
    if (type_ == kParamString) {
        m.printf(kMsgParam, kLevel, "%s", "\n   Possible values:\n");
        for (const auto& [value, description] : allowed_) {
            m.printf(kMsgParam, kLevel, "    - %-23s [", value.c_str());
            wrap(m, description, 31, 48);
            m.printf(kMsgParam, kLevel, "%s", "]\n");
        }
    } else {
        m.printf(kMsgParam, kLevel, "%s", "\n");
    }
    m.printf(kMsgParam, kLevel, "%s", "\n");
}

void TvxParam::printLatex(TvxMessenger& m) const {
    const std::string name = latexEscape(name_);
    m.printf(kMsgParam, kLevel, "\\paragraph{%s:}\\label{sec:%s} %s $\\;$ \\\\\n", name.c_str(), name_.c_str(),
             latexEscape(shortDescription_).c_str());
    if (!longDescription_.empty()) {
        m.printf(kMsgParam, kLevel, "%s", " ");
        wrap(m, latexEscape(longDescription_), 0, 50);
    }
    const char* lowerSign = !hasLower_ || lowerStrict_ ? " <  " : " \\le ";
    const char* upperSign = !hasUpper_ || upperStrict_ ? " <  " : " \\le ";
    if (type_ == kParamNumber) {
        m.printf(kMsgParam, kLevel, "%s", " The valid range for this real param is \n$");
        m.printf(kMsgParam, kLevel, "%s", hasLower_ ? latexNumber(lower_).c_str() : "{\\tt -inf}");
        m.printf(kMsgParam, kLevel, "%s", lowerSign);
        m.printf(kMsgParam, kLevel, "{\\tt %s }", name.c_str());
        m.printf(kMsgParam, kLevel, "%s", upperSign);
        m.printf(kMsgParam, kLevel, "%s", hasUpper_ ? latexNumber(upper_).c_str() : "{\\tt +inf}");
        m.printf(kMsgParam, kLevel, "$\nand its default value is $%s$.\n\n", latexNumber(defaultValue_).c_str());
    } else if (type_ == kParamInteger) {
        m.printf(kMsgParam, kLevel, "%s", " The valid range for this integer param is\n$");
        if (hasLower_) m.printf(kMsgParam, kLevel, "%d \\le ", getLowerBoundInt());
        else m.printf(kMsgParam, kLevel, "%s <  ", "{\\tt -inf}");
        m.printf(kMsgParam, kLevel, "{\\tt %s }", name.c_str());
        if (hasUpper_) m.printf(kMsgParam, kLevel, " \\le %d", getUpperBoundInt());
        else m.printf(kMsgParam, kLevel, " <  %s", "{\\tt +inf}");
        m.printf(kMsgParam, kLevel, "$\nand its default value is $%d$.\n\n", getDefaultInteger());
    } else if (type_ == kParamString) {
        m.printf(kMsgParam, kLevel, "\nThe default value for this string param is \"%s\".\n",
                 latexEscape(defaultString_).c_str());
        m.printf(kMsgParam, kLevel, "%s", "\\\\ \nPossible values:\n");
        m.printf(kMsgParam, kLevel, "%s", "\\begin{itemize}\n");
        for (const auto& [value, description] : allowed_) {
            m.printf(kMsgParam, kLevel, "   \\item %s: ", latexEscape(value).c_str());
            wrap(m, latexEscape(description), 0, 48);
            m.printf(kMsgParam, kLevel, "%s", "\n");
        }
        m.printf(kMsgParam, kLevel, "%s", "\\end{itemize}\n");
    }
    m.printf(kMsgParam, kLevel, "%s", "\n");
}

void TvxParams::printText(TvxMessenger& m, const std::vector<std::string>& categories) const {
    for (const std::string& category : categories) {
        m.printf(kMsgParam, kLevel, "\n### %s ###\n\n", category.c_str());
        std::vector<const TvxParam*> members;
        for (const auto& [name, param] : params_)
            if (param->getCategory() == category) members.push_back(param);
        std::sort(members.begin(), members.end(),
                  [](const TvxParam* a, const TvxParam* b) { return a->getSerial() < b->getSerial(); });
        for (const TvxParam* param : members) param->printBlock(m);
        m.printf(kMsgParam, kLevel, "%s", "\n");
    }
}

void TvxParams::printLatex(TvxMessenger& m, const std::vector<std::string>& entries) const {
    if (entries.empty()) {
        for (const auto& [name, param] : params_) param->printLatex(m);
        return;
    }
    for (const std::string& entry : entries) {
        if (!entry.empty() && entry[0] == '#') {
            m.printf(kMsgParam, kLevel, "\\subsection{%s}\n\n", entry.c_str() + 1);
        } else if (const TvxParam* param = findParam(entry)) {
            param->printLatex(m);
        }
    }
}

}  // namespace Tarvo
