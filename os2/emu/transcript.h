// The transcript: what the emulated system showed and did, as JSON Lines.
//
// When OS2_TRANSCRIPT names a file, every event is appended to it as one line and written out
// at once (one write per event, so lines of several threads or processes never interleave).
// Without the variable nothing is written. Used by the window system (dialog, msgbox, step,
// exit) and the restart device (restart).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace os2::emu {

// A JSON string literal (with quotes) for text in the system's code page: control characters
// and quotes escaped, valid UTF-8 kept, any other byte taken as Latin-1 and written as \u00XX.
std::string JsonString(std::string_view text);

// Builds one JSON object, members in the order added.
class JsonObject {
 public:
  JsonObject& add(std::string_view key, std::string_view text);
  JsonObject& add(std::string_view key, const char* text);
  JsonObject& add(std::string_view key, long long number);
  JsonObject& add(std::string_view key, int number) { return add(key, static_cast<long long>(number)); }
  JsonObject& add(std::string_view key, unsigned number) { return add(key, static_cast<long long>(number)); }
  JsonObject& add(std::string_view key, unsigned long number) { return add(key, static_cast<long long>(number)); }
  JsonObject& add(std::string_view key, long number) { return add(key, static_cast<long long>(number)); }
  JsonObject& addBool(std::string_view key, bool value);
  // A member whose value is JSON text built by the caller (an array or a nested object).
  JsonObject& addRaw(std::string_view key, std::string_view json);
  std::string text() const;  // "{...}"

 private:
  void key(std::string_view name);
  std::string body_;
};

// Builds a JSON array of objects or raw values.
class JsonArray {
 public:
  JsonArray& add(const JsonObject& object);
  JsonArray& addRaw(std::string_view json);
  std::string text() const;  // "[...]"

 private:
  std::string body_;
};

// True when events are being recorded.
bool TranscriptEnabled();
// Appends one event (a JSON object, without line end). Thread-safe.
void WriteTranscriptEvent(const JsonObject& event);
void WriteTranscriptLine(std::string_view jsonObject);
// Records to this file instead of OS2_TRANSCRIPT's (an empty path stops recording). Tests.
void SetTranscriptFile(const std::filesystem::path& file);

}  // namespace os2::emu
