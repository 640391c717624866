// A small INI reader/writer for system.ini and the other text tables of the emulation.
//
// Format: "[section]" lines, "key = value" lines, comments starting with ';' or '#' (whole
// lines only, so values may contain those characters). Section and key names compare without
// regard to case; a key may repeat (a list). Text is kept in order, comments included, so a
// file written back keeps the layout a person gave it. A section whose header appears twice is
// one section: the later lines join the first header's, and are written back under it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os2::emu {

class IniFile {
 public:
  // Parses text. Lines that are neither section, entry, comment nor blank are kept as they are
  // and otherwise ignored.
  void parse(std::string_view text);
  std::string text() const;

  // Reads/writes a file; load of a missing file gives false and an empty table. save writes a
  // temporary file beside it and renames it over, so readers never see half a file.
  bool load(const std::filesystem::path& file);
  bool save(const std::filesystem::path& file) const;

  bool hasSection(std::string_view section) const;
  std::vector<std::string> sections() const;
  // All entries of a section, in order, names as written.
  std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

  // The first value of a key.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Every value of a repeated key, in order.
  std::vector<std::string> getAll(std::string_view section, std::string_view key) const;

  // Typed accessors: the fallback when the key is missing or does not parse.
  std::string getString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
  long long getInt(std::string_view section, std::string_view key, long long fallback) const;  // decimal or 0x hex
  double getNumber(std::string_view section, std::string_view key, double fallback) const;
  bool getBool(std::string_view section, std::string_view key, bool fallback) const;  // yes/no, true/false, 1/0, on/off

  // Replaces every value of the key by one (adding section and key at their ends when missing).
  void set(std::string_view section, std::string_view key, std::string_view value);
  void setInt(std::string_view section, std::string_view key, long long value);
  void setBool(std::string_view section, std::string_view key, bool value);  // written yes / no
  // Appends one more value of a repeated key.
  void add(std::string_view section, std::string_view key, std::string_view value);
  // Removes every value of the key; with value given, only entries whose value equals it
  // (without regard to case). Returns how many were removed.
  int remove(std::string_view section, std::string_view key);
  int removeValue(std::string_view section, std::string_view key, std::string_view value);
  void removeSection(std::string_view section);
  // A comment line at the end of a section (the section is added when missing).
  void comment(std::string_view section, std::string_view text);

 private:
  struct Line {
    enum Kind { Entry, Comment, Other } kind = Other;
    std::string key;    // Entry
    std::string value;  // Entry; the raw text for Comment/Other
  };
  struct Section {
    std::string name;  // empty: lines before the first section header
    std::vector<Line> lines;
  };
  Section* find(std::string_view section);
  const Section* find(std::string_view section) const;
  Section& obtain(std::string_view section);
  // Index of the named section after the leading unnamed one; sections_.size() when absent.
  size_t SectionIndex(std::string_view section) const;

  std::vector<Section> sections_;
};

// Case-insensitive comparison of ASCII text, as OS/2 compares names.
bool EqualNoCase(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);

}  // namespace os2::emu
