/*
 * Builds JSON text and appends it, one event per line, to the transcript file. JsonObject and
 * JsonArray gather their members in a string, with every name and text value passed through
 * JsonString. The finished line goes to the single Transcript object, whose mutex guards the
 * descriptor. That object opens its file on first use from OS2_TRANSCRIPT, unless
 * SetTranscriptFile has already chosen one.
 */
#include "os2/emu/transcript.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os2::emu {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  // The lead byte fixes the length and the smallest code point that needs it. C0 and C1 could only
  // start overlong forms. ASCII yields 0 too, so JsonString handles it before asking.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  unsigned min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else return 0;
  if (i + n > s.size()) return 0;
  // Keeps the lead byte's payload: five bits for n = 2, four for 3, three for 4. C3 A9 gives 3,
  // then 3 << 6 | 0x29 = 0xE9.
  unsigned cp = c & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates (ED A0 80 gives 0xD800) and
  // values past the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

class Transcript {
 public:
  // Asking may itself create the file, since the first call opens it.
  bool enabled() {
    std::lock_guard lock(mutex_);
    openFromEnvironment();
    return fd_ >= 0;
  }
  void write(std::string_view line) {
    std::lock_guard lock(mutex_);
    openFromEnvironment();
    if (fd_ < 0) return;
    std::string out(line);
    out += '\n';
    // One write per event: O_APPEND makes each line land whole even with several writers.
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  void setFile(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Stops a later call from consulting the environment and overriding this choice, even when the
    // choice is not to record.
    triedEnvironment_ = true;
    if (!file.empty()) fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }

 private:
  void openFromEnvironment() {
    if (triedEnvironment_) return;
    // Set before the attempt, so a file that cannot be opened is reported once and not tried again
    // for every event.
    triedEnvironment_ = true;
    const char* name = std::getenv("OS2_TRANSCRIPT");
    if (name && *name) {
      fd_ = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd_ < 0) std::fprintf(stderr, "os2: cannot write the transcript %s\n", name);
    }
  }
  std::mutex mutex_;
  int fd_ = -1;
  bool triedEnvironment_ = false;
};

Transcript& TheTranscript() {
  static Transcript* t = new Transcript;  // lives until exit; events may come from atexit code
  return *t;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Here continue moves on to the next character, while break only leaves the switch for the
    // range tests below.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    char hex[8];
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (size_t n = Utf8SequenceLength(text, i)) {
      out.append(text.substr(i, n));
      // The loop adds the last step itself.
      i += n - 1;
    } else {
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    }
  }
  out += '"';
  return out;
}

void JsonObject::key(std::string_view name) {
  // An empty body_ marks the first member, which takes no comma. A value must follow each key at
  // once.
  if (!body_.empty()) body_ += ',';
  body_ += JsonString(name);
  body_ += ':';
}

JsonObject& JsonObject::add(std::string_view k, std::string_view text) {
  key(k);
  body_ += JsonString(text);
  return *this;
}

// Null is written as an empty string, because a string_view cannot be built from null.
JsonObject& JsonObject::add(std::string_view k, const char* text) { return add(k, std::string_view(text ? text : "")); }

JsonObject& JsonObject::add(std::string_view k, long long number) {
  key(k);
  body_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::addBool(std::string_view k, bool value) {
  key(k);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::addRaw(std::string_view k, std::string_view json) {
  key(k);
  body_ += json;
  return *this;
}

std::string JsonObject::text() const { return "{" + body_ + "}"; }

JsonArray& JsonArray::add(const JsonObject& object) { return addRaw(object.text()); }

JsonArray& JsonArray::addRaw(std::string_view json) {
  if (!body_.empty()) body_ += ',';
  body_ += json;
  return *this;
}

std::string JsonArray::text() const { return "[" + body_ + "]"; }

bool TranscriptEnabled() { return TheTranscript().enabled(); }
void WriteTranscriptEvent(const JsonObject& event) { TheTranscript().write(event.text()); }
// The caller's text must hold no raw line break, or one event would become two lines.
void WriteTranscriptLine(std::string_view jsonObject) { TheTranscript().write(jsonObject); }
void SetTranscriptFile(const std::filesystem::path& file) { TheTranscript().setFile(file); }

}  // namespace os2::emu
