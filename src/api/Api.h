#pragma once
// Helpers shared by the interface functions.
#include <string>

namespace Tarvo {

// Copies at most `length` bytes: a shorter text is padded with zeros, a longer one is cut
// to length - 1 characters and a zero; length <= 0 writes nothing.
void boundedCopy(const std::string& text, char* buffer, int length);

std::string makeBannerText();
std::string formatBuildDate(const char* compileDate);
int buildYear(const char* compileDate);
int buildMonth(const char* compileDate);

}  // namespace Tarvo
