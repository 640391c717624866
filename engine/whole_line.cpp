/*
 * Gathers bytes through the next LF; an unterminated last line still counts as one.
 */
#include "engine/whole_line.h"

namespace engine_detail {

bool ReadWholeLine(FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(in)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
  return !line.empty();
}

}  // namespace engine_detail
