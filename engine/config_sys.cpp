#include "engine/config_sys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/drives.h"
#include "core/installer_state.h"
#include "core/report.h"
#include "engine/install_log.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "package/header.h"
#include "package/variables.h"

ConfigLineTable ConfigLines = {nullptr, 0, 0};
char ConfigFileName[ConfigFileNameSize] = "";

namespace {

// The log lines of the edits made in the table, in order; they reach the log just before the
// file is changed, so a CONFIG.SYS that is never changed leaves no lines for changes it never
// got.
struct PendingLogLine {
  bool added;
  std::string line;
};
std::vector<PendingLogLine> PendingLog;

void NoteRemoved(const char* line) { PendingLog.push_back({false, line}); }
void NoteAdded(const char* line) { PendingLog.push_back({true, line}); }

// Writes the pending lines; false when the log cannot take them, since a change that the log
// does not record could never be undone.
bool LogPendingLines() {
  for (const PendingLogLine& pending : PendingLog) {
    if (pending.added) {
      LogConfigAdded(ConfigFileName, pending.line.c_str());
    } else {
      LogConfigRemoved(ConfigFileName, pending.line.c_str());
    }
  }
  PendingLog.clear();
  return LogStream == nullptr || (std::fflush(LogStream) == 0 && std::ferror(LogStream) == 0);
}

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

// A line's statement: its text up to the first CR or LF. A CR inside a line hides what follows
// it from the edits, which neither match on that text nor make a statement of it; the text
// stays in the line, behind whatever an edit makes of the statement.
std::string Statement(const char* line) { return std::string(line, std::strcspn(line, "\r\n")); }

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

// The editor's work files beside CONFIG.SYS: the new content while it is written, and the old
// file while the new one takes its name by renaming.
constexpr const char* NewFileExtension = "$$N";
constexpr const char* AsideFileExtension = "$$O";

// "C:\CONFIG.SYS" with the extension `extension` instead of its own: "C:\CONFIG.$$N".
std::string Sibling(const std::string& path, const char* extension) {
  std::size_t nameStart = path.find_last_of("\\/:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = path.find('.', nameStart);
  return path.substr(0, dot == std::string::npos ? path.size() : dot) + "." + extension;
}

bool Exists(const std::string& path, FILESTATUS3& status) {
  return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) == NO_ERROR;
}

bool Exists(const std::string& path) {
  FILESTATUS3 status{};
  return Exists(path, status);
}

// Whether the file can be opened for writing: a read-only file, or one the system holds open,
// is left exactly as it is.
bool CanBeWritten(const char* path) {
  HFILE file = 0;
  ULONG action = 0;
  if (DosOpen(path, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE, nullptr) != NO_ERROR)
    return false;
  DosClose(file);
  return true;
}

// Sets the attributes of path, leaving its times as they are.
void SetFileAttributes(const std::string& path, ULONG attributes) {
  FILESTATUS3 change{};  // zero times stay unchanged
  change.attrFile = attributes;
  DosSetPathInfo(path.c_str(), FIL_STANDARD, &change, sizeof change, 0);
}

// Removes one of the editor's own work files, read-only or not (earlier versions left read-only
// ones). True when none is left.
bool RemoveWorkFile(const std::string& path) {
  FILESTATUS3 status{};
  if (!Exists(path, status)) return true;
  if ((status.attrFile & FILE_READONLY) != 0) SetFileAttributes(path, status.attrFile & ~FILE_READONLY);
  return DosDelete(path.c_str()) == NO_ERROR;
}

bool WriteAll(FILE* out, const char* data, std::size_t size) { return std::fwrite(data, 1, size, out) == size; }

// Writes the table to a new file at `fresh` that carries what the file it replaces keeps: its
// hidden and system attributes and its creation time. The archive bit is set, as on any file
// whose content changed. False when the file could not be written whole.
bool WriteNewFile(const std::string& fresh, const FILESTATUS3& old) {
  FILE* out = crt::fopen(fresh.c_str(), "wb");
  if (out == nullptr) return false;
  bool written = true;
  for (int i = 0; i < ConfigLines.Count && written; ++i) {
    written = WriteAll(out, ConfigLines.Lines[i], std::strlen(ConfigLines.Lines[i])) && WriteAll(out, "\r\n", 2);
  }
  written = std::fflush(out) == 0 && written && std::ferror(out) == 0;
  written = std::fclose(out) == 0 && written;
  if (!written) return false;
  FILESTATUS3 kept{};  // zero access and write times stay as written
  kept.fdateCreation = old.fdateCreation;
  kept.ftimeCreation = old.ftimeCreation;
  kept.attrFile = (old.attrFile & (FILE_HIDDEN | FILE_SYSTEM)) | FILE_ARCHIVED;
  return DosSetPathInfo(fresh.c_str(), FIL_STANDARD, &kept, sizeof kept, 0) == NO_ERROR;
}

// Puts the old content kept at `aside` back under `path`: copied back first, so the aside stays
// until the name holds the whole content, else renamed back, which needs no room on the drive.
bool PutBack(const std::string& aside, const char* path) {
  if (DosCopy(aside.c_str(), path, 0) == NO_ERROR) {
    RemoveWorkFile(aside);
    return true;
  }
  return DosMove(aside.c_str(), path) == NO_ERROR;
}

void ReportOldContentAside(const char* path, const std::string& aside) {
  ReportNotice(
      "%s could not be restored. Its previous content is in %s; copy that file to %s before "
      "restarting the system.",
      path, aside.c_str(), path);
}

// For a drive without room for a second copy of the new file: the old file is moved aside, the
// new one takes its name, and the old one is removed; renaming writes nothing. Should the new
// file not take the name, the old content goes back.
bool RenameIntoPlace(const std::string& fresh, const char* path, const std::string& aside) {
  if (!RemoveWorkFile(aside) || DosMove(path, aside.c_str()) != NO_ERROR) return false;
  if (DosMove(fresh.c_str(), path) == NO_ERROR) {
    RemoveWorkFile(aside);
    return true;
  }
  if (!PutBack(aside, path)) ReportOldContentAside(path, aside);
  return false;
}

}  // namespace

void ClearConfigLines() {
  for (int i = 0; i < ConfigLines.Count; ++i) std::free(ConfigLines.Lines[i]);
  std::free(ConfigLines.Lines);
  ConfigLines = {nullptr, 0, 0};
}

void CutAtLineEnd(char* text) { text[std::strcspn(text, "\r\n")] = '\0'; }

int LoadConfigLines(const char* path) {
  ClearConfigLines();
  PendingLog.clear();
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

  // A line ends at LF; a CR right before it belongs to that line end, as does a CR that ends
  // the file. Every other CR stays in the line's text, so the line is written back as it was.
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t lf = content.find('\n', start);
    std::size_t end = lf == std::string::npos ? content.size() : lf;
    std::size_t textEnd = end > start && content[end - 1] == '\r' ? end - 1 : end;
    AppendToTable(content.substr(start, textEnd - start));
    start = end + 1;
  }
  return 0;
}

void RemoveEqualLines(const char* line) {
  int i = 0;
  while (i < ConfigLines.Count) {
    if (EqualIgnoringCase(Statement(ConfigLines.Lines[i]), Statement(line))) {
      NoteRemoved(ConfigLines.Lines[i]);
      RemoveFromTable(i);
    } else {
      ++i;
    }
  }
}

void AppendConfigLine(const char* line) {
  AppendToTable(line);
  NoteAdded(line);
}

void MergeSetVariable(const char* name, const char* value, int mode) {
  std::string v = Expanded(value);
  std::string key = std::string(name) + "=";
  for (int i = 0; i < ConfigLines.Count; ++i) {
    const std::string text = ConfigLines.Lines[i];
    const std::string line = Statement(text.c_str());
    if (line.size() < key.size()) continue;
    std::size_t set = Upper(line).find("SET ");
    if (set == std::string::npos) continue;
    std::size_t passed;
    if (!EqualIgnoringCase(CollectWithoutBlanks(line, set + 4, key.size(), passed), key)) continue;
    if (mode != 1) return;
    NoteRemoved(ConfigLines.Lines[i]);
    std::string replacement = "SET " + key + v + text.substr(line.size());
    ReplaceInTable(i, replacement);
    NoteAdded(replacement.c_str());
    return;
  }
  AppendConfigLine(("SET " + key + v).c_str());
}

void AppendToListSetting(const char* name, const char* value) {
  std::string v = Expanded(value);
  std::string key = std::string(name) + "=";
  for (int i = 0; i < ConfigLines.Count; ++i) {
    const std::string text = ConfigLines.Lines[i];
    const std::string line = Statement(text.c_str());
    if (line.size() < key.size()) continue;
    std::size_t passed;
    if (!EqualIgnoringCase(CollectWithoutBlanks(line, 0, key.size(), passed), key)) continue;
    if (Upper(line.substr(passed)).find(Upper(v)) != std::string::npos) return;
    NoteRemoved(ConfigLines.Lines[i]);
    std::string extended = line + (line.back() == ';' ? "" : ";") + v + ";" + text.substr(line.size());
    ReplaceInTable(i, extended);
    NoteAdded(extended.c_str());
    return;
  }
  AppendConfigLine((key + v + ";").c_str());
}

int WriteConfigLines(const char* path) {
  const std::string fresh = Sibling(path, NewFileExtension);
  const std::string aside = Sibling(path, AsideFileExtension);
  FILESTATUS3 old{};
  bool ready = Exists(path, old) && CanBeWritten(path);
  if (ready) {
    RemoveWorkFile(fresh);  // one that cannot be removed is written over
    ready = WriteNewFile(fresh, old);
  }
  ClearConfigLines();
  if (!ready || !LogPendingLines()) {
    PendingLog.clear();
    RemoveWorkFile(fresh);
    return 1;
  }
  // The copy replaces the file's content as a whole, under a name that never goes away.
  bool replaced = DosCopy(fresh.c_str(), path, DCPY_EXISTING) == NO_ERROR || RenameIntoPlace(fresh, path, aside);
  RemoveWorkFile(fresh);
  return replaced ? 0 : 1;
}

int RecoverConfigSys() {
  const std::string aside = Sibling(ConfigSysPath, AsideFileExtension);
  RemoveWorkFile(Sibling(ConfigSysPath, NewFileExtension));  // a new file that never took the name
  if (!Exists(aside)) return 0;
  // The name only ever holds a whole file, so an aside beside it is a leftover.
  if (Exists(ConfigSysPath)) {
    RemoveWorkFile(aside);
    return 0;
  }
  if (PutBack(aside, ConfigSysPath)) return 0;
  ReportOldContentAside(ConfigSysPath, aside);
  return 1;
}

int BackUpConfigSys() {
  // The backup is the installer's own file: plain, whatever CONFIG.SYS carries, so that every
  // later run can replace it (one that an earlier version left read-only is made writable).
  FILESTATUS3 status{};
  if (Exists(ConfigBackupPath, status) && (status.attrFile & FILE_READONLY) != 0)
    SetFileAttributes(ConfigBackupPath, status.attrFile & ~FILE_READONLY);
  if (DosCopy(ConfigSysPath, ConfigBackupPath, DCPY_EXISTING) != NO_ERROR) return 1;
  SetFileAttributes(ConfigBackupPath, FILE_ARCHIVED);
  return 0;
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
