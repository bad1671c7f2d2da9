/*
 * PrintTo overloads in namespace platform, found by argument lookup, make googletest print points,
 * sizes, rects and colours by their fields in failed expectations.
 */
#pragma once
// Readable failure messages for geometry values.

#include <ostream>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform {

inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* os) { *os << "(" << s.width << " x " << s.height << ")"; }
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << "}";
}
inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "rgba(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}

}  // namespace platform
