// Where the reader and decoder send their messages ("Invalid archive file", "CRC check error",
// ...). The codec knows no dialogs and no program: whoever drives it (the installer's
// extraction, acepack, mksfx, tests, benchmarks, fuzz targets) sets the reporter before it
// opens an archive. Without one the messages go to the standard error stream.
#pragma once

namespace ace {

// Receives one formatted message (at most 1023 characters).
using ErrorReporter = void (*)(const char* text);

void SetErrorReporter(ErrorReporter reporter);

// Formats into a 1024-byte buffer and hands the text to the reporter. For the codec's own files.
void ReportArchiveError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ace
