// Numbers as the shortest text that reads back to the same double, for result
// files, reports and messages of every program:
//
//   std::string line;
//   qv::common::append_shortest(line, 0.1);   // "0.1"
//   qv::common::shortest(1e-4);                // "0.0001"
//
// It is std::to_chars' shortest round-trip form (plain or exponent notation,
// whichever is shorter, "1e+17" style exponents); every NaN is written "nan",
// whatever its sign and payload, so that a result never reads "-nan".
#pragma once

#include <string>

namespace qv::common {

// Appends the shortest text of v to out.
void append_shortest(std::string& out, double v);

// The shortest text of v.
std::string shortest(double v);

}  // namespace qv::common
