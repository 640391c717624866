#include "engine/config_sys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/drives.h"
#include "core/installer_state.h"
#include "engine/install_log.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "package/header.h"
#include "package/variables.h"

ConfigLineTable ConfigLines = {nullptr, 0, 0};
char ConfigFileName[ConfigFileNameSize] = "";

namespace {

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) std::abort();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void AppendToTable(const std::string& text) {
  if (ConfigLines.Count == ConfigLines.Capacity) {
    int capacity = ConfigLines.Capacity == 0 ? 400 : ConfigLines.Capacity * 2;
    void* grown = std::realloc(ConfigLines.Lines, sizeof(char*) * static_cast<std::size_t>(capacity));
    if (grown == nullptr) std::abort();
    ConfigLines.Lines = static_cast<char**>(grown);
    ConfigLines.Capacity = capacity;
  }
  ConfigLines.Lines[ConfigLines.Count++] = CopyText(text);
}

void ReplaceInTable(int index, const std::string& text) {
  std::free(ConfigLines.Lines[index]);
  ConfigLines.Lines[index] = CopyText(text);
}

void RemoveFromTable(int index) {
  std::free(ConfigLines.Lines[index]);
  std::memmove(&ConfigLines.Lines[index], &ConfigLines.Lines[index + 1],
               sizeof(char*) * static_cast<std::size_t>(ConfigLines.Count - index - 1));
  --ConfigLines.Count;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && Upper(a) == Upper(b);
}

std::string Expanded(const std::string& text) {
  char* expanded = ExpandVariables(text.c_str());
  std::string result = expanded != nullptr ? expanded : "";
  std::free(expanded);
  return result;
}

// Characters from `from` on, blanks (spaces) left out, until `wanted` are collected or the text
// ends. `passed` receives the index after the last character looked at.
std::string CollectWithoutBlanks(const std::string& text, std::size_t from, std::size_t wanted, std::size_t& passed) {
  std::string collected;
  std::size_t i = from;
  for (; i < text.size() && collected.size() < wanted; ++i) {
    if (text[i] != ' ') collected += text[i];
  }
  passed = i;
  return collected;
}

// A header list split at every comma: n commas give n + 1 items.
std::vector<std::string> SplitAtCommas(const char* list) {
  std::vector<std::string> items(1);
  for (const char* p = list; *p != '\0'; ++p) {
    if (*p == ',') {
      items.emplace_back();
    } else {
      items.back() += *p;
    }
  }
  return items;
}

// Records of `width` items; a record lacking its name or value is left out, since an edit
// without either would write a meaningless line.
template <typename Handler>
void ForEachRecord(const char* list, std::size_t width, Handler handle) {
  std::vector<std::string> items = SplitAtCommas(list);
  for (std::size_t start = 0; start < items.size(); start += width) {
    std::vector<std::string> record(items.begin() + static_cast<long>(start),
                                    items.begin() + static_cast<long>(std::min(items.size(), start + width)));
    record.resize(width);
    if (record[0].empty() || record[1].empty()) continue;
    handle(record);
  }
}

void AddLines(const char* list) {
  std::vector<std::string> items = SplitAtCommas(list);
  // Every item before a comma counts, even an empty one; the item after the last comma only
  // when it holds something.
  if (items.back().empty()) items.pop_back();
  for (const std::string& item : items) {
    std::string line = Expanded(item);
    RemoveEqualLines(line.c_str());
    AppendConfigLine(line.c_str());
  }
}

bool IsPresent(const char* field) { return field != nullptr && field[0] != '\0'; }

// "C:\CONFIG.SYS" with the extension `extension` instead of its own: "C:\CONFIG.$$N".
std::string Sibling(const std::string& path, const char* extension) {
  std::size_t nameStart = path.find_last_of("\\/:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = path.find('.', nameStart);
  return path.substr(0, dot == std::string::npos ? path.size() : dot) + "." + extension;
}

// Puts the complete new file in place of the old one by renaming, so no byte is written once
// the new file is complete: the old file is moved aside, the new one takes its name, and the old
// one is deleted. Whatever step fails, the old content is put back under its own name.
bool ReplaceFile(const std::string& fresh, const std::string& path) {
  std::string aside = Sibling(path, "$$O");
  DosDelete(aside.c_str());  // left by an earlier run that was cut off
  if (DosMove(path.c_str(), aside.c_str()) != NO_ERROR) {
    DosDelete(fresh.c_str());
    return false;
  }
  if (DosMove(fresh.c_str(), path.c_str()) != NO_ERROR) {
    DosMove(aside.c_str(), path.c_str());
    DosDelete(fresh.c_str());
    return false;
  }
  DosDelete(aside.c_str());
  return true;
}

bool WriteAll(FILE* out, const char* data, std::size_t size) { return std::fwrite(data, 1, size, out) == size; }

}  // namespace

void ClearConfigLines() {
  for (int i = 0; i < ConfigLines.Count; ++i) std::free(ConfigLines.Lines[i]);
  std::free(ConfigLines.Lines);
  ConfigLines = {nullptr, 0, 0};
}

void CutAtLineEnd(char* text) { text[std::strcspn(text, "\r\n")] = '\0'; }

int LoadConfigLines(const char* path) {
  ClearConfigLines();
  FILE* in = crt::fopen(path, "rb");
  if (in == nullptr) {
    ConfigFileName[0] = '\0';
    return 1;
  }
  std::snprintf(ConfigFileName, sizeof ConfigFileName, "%s", path);
  std::string content;
  char piece[8196];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, in)) > 0) content.append(piece, got);
  std::fclose(in);

  // A line ends at LF, CR LF or a lone CR: text after a stray CR is kept as a line of its own
  // rather than dropped.
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\n' && content[i] != '\r') continue;
    AppendToTable(content.substr(start, i - start));
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) AppendToTable(content.substr(start));
  return 0;
}

void RemoveEqualLines(const char* line) {
  int i = 0;
  while (i < ConfigLines.Count) {
    if (EqualIgnoringCase(ConfigLines.Lines[i], line)) {
      LogConfigRemoved(ConfigFileName, ConfigLines.Lines[i]);
      RemoveFromTable(i);
    } else {
      ++i;
    }
  }
}

void AppendConfigLine(const char* line) {
  AppendToTable(line);
  LogConfigAdded(ConfigFileName, line);
}

void MergeSetVariable(const char* name, const char* value, int mode) {
  std::string v = Expanded(value);
  std::string key = std::string(name) + "=";
  for (int i = 0; i < ConfigLines.Count; ++i) {
    std::string line = ConfigLines.Lines[i];
    if (line.size() < key.size()) continue;
    std::size_t set = Upper(line).find("SET ");
    if (set == std::string::npos) continue;
    std::size_t passed;
    if (!EqualIgnoringCase(CollectWithoutBlanks(line, set + 4, key.size(), passed), key)) continue;
    if (mode != 1) return;
    LogConfigRemoved(ConfigFileName, ConfigLines.Lines[i]);
    std::string replacement = "SET " + key + v;
    ReplaceInTable(i, replacement);
    LogConfigAdded(ConfigFileName, replacement.c_str());
    return;
  }
  AppendConfigLine(("SET " + key + v).c_str());
}

void AppendToListSetting(const char* name, const char* value) {
  std::string v = Expanded(value);
  std::string key = std::string(name) + "=";
  for (int i = 0; i < ConfigLines.Count; ++i) {
    std::string line = ConfigLines.Lines[i];
    if (line.size() < key.size()) continue;
    std::size_t passed;
    if (!EqualIgnoringCase(CollectWithoutBlanks(line, 0, key.size(), passed), key)) continue;
    if (Upper(line.substr(passed)).find(Upper(v)) != std::string::npos) return;
    LogConfigRemoved(ConfigFileName, ConfigLines.Lines[i]);
    std::string extended = line + (line.back() == ';' ? "" : ";") + v + ";";
    ReplaceInTable(i, extended);
    LogConfigAdded(ConfigFileName, extended.c_str());
    return;
  }
  AppendConfigLine((key + v + ";").c_str());
}

int WriteConfigLines(const char* path) {
  std::string fresh = Sibling(path, "$$N");
  FILE* out = crt::fopen(fresh.c_str(), "wb");
  if (out == nullptr) {
    ClearConfigLines();
    return 1;
  }
  bool written = true;
  for (int i = 0; i < ConfigLines.Count && written; ++i) {
    written = WriteAll(out, ConfigLines.Lines[i], std::strlen(ConfigLines.Lines[i])) && WriteAll(out, "\r\n", 2);
  }
  written = std::fflush(out) == 0 && written && std::ferror(out) == 0;
  written = std::fclose(out) == 0 && written;
  ClearConfigLines();
  if (!written) {
    DosDelete(fresh.c_str());
    return 1;
  }
  return ReplaceFile(fresh, path) ? 0 : 1;
}

int UpdateConfigSys() {
  if (LoadConfigLines(ConfigSysPath) != 0) return 1;
  if (IsPresent(SelfinstallerHeader.ConfigLines)) AddLines(SelfinstallerHeader.ConfigLines);
  if (IsPresent(SelfinstallerHeader.ConfigSettings)) {
    ForEachRecord(SelfinstallerHeader.ConfigSettings, 3, [](const std::vector<std::string>& r) {
      int mode = r[2].empty() ? 0 : r[2][0] - '0';
      MergeSetVariable(r[0].c_str(), r[1].c_str(), mode);
    });
  }
  if (IsPresent(SelfinstallerHeader.ConfigListAdditions)) {
    ForEachRecord(SelfinstallerHeader.ConfigListAdditions, 2,
                  [](const std::vector<std::string>& r) { AppendToListSetting(r[0].c_str(), r[1].c_str()); });
  }
  return WriteConfigLines(ConfigSysPath);
}
