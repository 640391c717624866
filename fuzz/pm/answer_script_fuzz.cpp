// The answer-script reader of the script display driver over arbitrary bytes: the script is
// written to a file and selected as OS2_DISPLAY=script:FILE would select it. A script of
// nothing but blank and comment lines must be accepted.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "os2/pm/display.h"

namespace {

using fuzz_support::Fail;

const fuzz_support::HostFile& Script() {
  static const fuzz_support::HostFile file("gwq-fuzz-answers");
  return file;
}

bool OnlyBlankAndCommentLines(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank
    if (line[line.find_first_not_of(" \t")] != '#') return false;
  }
  return true;
}

// The driver explains a refused script on stderr; at fuzzing speed that is noise.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Script().Write(text);
  bool accepted;
  {
    QuietStderr quiet;
    accepted = os2::pm::SelectDisplay("script:" + Script().path().string());
  }
  if (!accepted && OnlyBlankAndCommentLines(text)) Fail("a script of comments was refused");
  return 0;
}
