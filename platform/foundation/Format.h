#pragma once
// Text renderings shared by debug prints and values.

#include <string>

namespace platform {

// A double as the app's debug prints show it: the shortest text that reads back to the same value,
// always with a fraction or exponent ("10.0", "0.1", "30.0", "1e+16", "inf", "nan").
std::string formatDouble(double value);

// A double as printf's "%.<precision>g" writes it in the C locale, whatever the process's locale: at most
// `precision` significant digits, a point as decimal separator, trailing zeros dropped, the exponent form for very
// small or large magnitudes ("59.9138688123457", "60", "1e-05", "inf", "nan").
std::string formatGeneral(double value, int precision);

}  // namespace platform
