#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tarvo {

// Standard alphabet, "=" padding. Raises ArgumentException when the output length overflows.
std::string base64Encode(const uint8_t* data, size_t length);
// Lenient decoder: "-" and "." read as 62, "," and "_" as 63, anything else unknown as 0;
// a final group without "=" is accepted; nothing beyond the input is read.
std::vector<uint8_t> base64Decode(const char* text, size_t length);

}  // namespace Tarvo
