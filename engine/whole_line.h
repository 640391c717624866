// Internal to the engine: reading a text file line by line without a length limit, for the
// install log and CONFIG.SYS, whose lines may be longer than any fixed buffer.
#pragma once

#include <cstdio>
#include <string>

namespace engine_detail {

// Reads the next line of `in` into `line`, its LF (and anything before it) included, as fgets
// would with an unbounded buffer. Returns false at the end of the file when nothing was read.
bool ReadWholeLine(FILE* in, std::string& line);

}  // namespace engine_detail
