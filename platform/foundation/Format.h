#pragma once
// Text renderings shared by debug prints and values.

#include <string>

namespace platform {

// A double as the app's debug prints show it: the shortest text that reads back to the same value,
// always with a fraction or exponent ("10.0", "0.1", "30.0", "1e+16", "inf", "nan").
std::string formatDouble(double value);

}  // namespace platform
