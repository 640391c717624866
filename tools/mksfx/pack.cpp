#include "tools/mksfx/pack.h"

#if __has_include("ace/encoder.h")
#include "ace/encoder.h"
#define GWQ_HAVE_ENCODER 1
#endif

namespace mksfx {

bool PackDirectory(const std::filesystem::path& dir, bool solid, std::string* archive,
                   std::string* error) {
#ifdef GWQ_HAVE_ENCODER
#error "adapt to ace/encoder.h"
#else
  *error = "cannot pack " + dir.string() + ": this build has no ACE encoder";
  return false;
#endif
}

}  // namespace mksfx
