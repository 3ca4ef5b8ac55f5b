#pragma once
#include <cstdint>

namespace Tarvo {

// Signed 32-bit result code of every interface function; 0 is success.
using TvxResult = int32_t;

// Fixed English text of a result code; every integer has one.
const char* resultCodeText(TvxResult code);

}  // namespace Tarvo
