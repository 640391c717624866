/*
 * Parses INI text into sections of ordered lines, answers typed look-ups on them, edits them and
 * writes them back. Blank lines, comments and unrecognised lines are kept beside the entries, so a
 * load, edit and save returns them in place, although spacing around an entry's "=" is normalised.
 * The first section is the unnamed preamble, holding whatever precedes the first header. Names and
 * keys match without regard to ASCII case. The typed getters build on get and the typed setters on
 * set; edits stay in memory until save.
 */
#include "os2/emu/ini.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace os2::emu {

namespace {

// Returns a view into the caller's text, so it must be copied before that text goes away.
std::string_view Trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace

// Folds only a-z, independent of the locale; bytes outside ASCII must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Discards earlier contents, and pushes the preamble first so that index 0 exists before any line
// needs a home.
void IniFile::parse(std::string_view text) {
  sections_.clear();
  sections_.push_back(Section{});
  size_t current = 0;  // the section the lines now read belong to
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then passes the end and stops the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = Trim(raw);
    Line l;
    if (line.empty() || line[0] == ';' || line[0] == '#') {
      l.kind = Line::Comment;
      // The untrimmed line is stored, so a comment keeps its indentation when written back.
      l.value = std::string(raw);
    } else if (line.front() == '[' && line.back() == ']') {
      // A section written twice is one section: a person who adds a key under a second
      // "[faults]" further down means it, so its lines join the first one's.
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      current = SectionIndex(name);
      if (current == sections_.size()) sections_.push_back(Section{std::string(name), {}});
      continue;
    } else if (size_t eq = line.find('='); eq != std::string_view::npos && eq > 0) {
      l.kind = Line::Entry;
      l.key = std::string(Trim(line.substr(0, eq)));
      l.value = std::string(Trim(line.substr(eq + 1)));
    } else {
      l.kind = Line::Other;
      l.value = std::string(raw);
    }
    sections_[current].lines.push_back(std::move(l));
  }
}

// Starts at 1 because the preamble is not reached by a header. Returns sections_.size() when
// nothing matches, which parse takes as the index of the section it is about to append.
size_t IniFile::SectionIndex(std::string_view section) const {
  for (size_t i = 1; i < sections_.size(); ++i)
    if (EqualNoCase(sections_[i].name, section)) return i;
  return sections_.size();
}

std::string IniFile::text() const {
  std::string out;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // The preamble gets no header; writing one would turn its lines into a named section on the
    // next parse.
    if (i > 0 || !s.name.empty()) out += "[" + s.name + "]\n";
    for (const Line& l : s.lines) {
      if (l.kind == Line::Entry) out += l.key + " = " + l.value + "\n";
      else out += l.value + "\n";
    }
  }
  return out;
}

// When the file cannot be opened the object is left empty but usable, not holding its earlier
// contents.
bool IniFile::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    parse({});
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  parse(buffer.str());
  return true;
}

// Writes a sibling file and renames it over the target, so a reader sees either the old text or
// the new one, not a half-written file. The process id keeps two processes from sharing a
// temporary name.
bool IniFile::save(const std::filesystem::path& file) const {
  std::filesystem::path temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text();
    // Stream output is buffered, so a write error may show only here; checking before the rename
    // keeps a short file from replacing the good one.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

IniFile::Section* IniFile::find(std::string_view section) {
  for (Section& s : sections_)
    if (EqualNoCase(s.name, section)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::find(std::string_view section) const {
  for (const Section& s : sections_)
    if (EqualNoCase(s.name, section)) return &s;
  return nullptr;
}

// May append to sections_, which can invalidate Section pointers and references obtained earlier.
IniFile::Section& IniFile::obtain(std::string_view section) {
  if (Section* s = find(section)) return *s;
  if (sections_.empty()) sections_.push_back(Section{});
  sections_.push_back(Section{std::string(section), {}});
  return sections_.back();
}

bool IniFile::hasSection(std::string_view section) const { return find(section) != nullptr; }

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  for (const Section& s : sections_)
    if (!s.name.empty()) out.push_back(s.name);
  return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (const Section* s = find(section))
    for (const Line& l : s->lines)
      if (l.kind == Line::Entry) out.emplace_back(l.key, l.value);
  return out;
}

// With a repeated key the first entry wins; getAll returns them all in file order.
std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  if (const Section* s = find(section))
    for (const Line& l : s->lines)
      if (l.kind == Line::Entry && EqualNoCase(l.key, key)) return l.value;
  return std::nullopt;
}

std::vector<std::string> IniFile::getAll(std::string_view section, std::string_view key) const {
  std::vector<std::string> out;
  if (const Section* s = find(section))
    for (const Line& l : s->lines)
      if (l.kind == Line::Entry && EqualNoCase(l.key, key)) out.push_back(l.value);
  return out;
}

std::string IniFile::getString(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto v = get(section, key);
  return v ? *v : std::string(fallback);
}

// Base 0 lets the prefix choose the radix: "0x1F" gives 31 and "010" gives 8. Empty, out-of-range
// or partly numeric text such as "12k" gives the fallback.
long long IniFile::getInt(std::string_view section, std::string_view key, long long fallback) const {
  auto v = get(section, key);
  if (!v || v->empty()) return fallback;
  // strtoll sets errno only on failure, so a stale value would make a good number look out of
  // range.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 0);
  if (errno != 0 || end == v->c_str() || *end != '\0') return fallback;
  return n;
}

double IniFile::getNumber(std::string_view section, std::string_view key, double fallback) const {
  auto v = get(section, key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  double n = std::strtod(v->c_str(), &end);
  if (end == v->c_str() || *end != '\0') return fallback;
  return n;
}

// A value that is none of the listed words, an empty one included, gives the fallback as a missing
// key does.
bool IniFile::getBool(std::string_view section, std::string_view key, bool fallback) const {
  auto v = get(section, key);
  if (!v) return fallback;
  for (const char* t : {"yes", "true", "1", "on"})
    if (EqualNoCase(*v, t)) return true;
  for (const char* f : {"no", "false", "0", "off"})
    if (EqualNoCase(*v, f)) return false;
  return fallback;
}

// Leaves exactly one entry for the key: the first match takes the value in its place and later
// duplicates are erased. With k=1, k=2 and value 3, only k=3 remains.
void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  Section& s = obtain(section);
  bool done = false;
  for (auto it = s.lines.begin(); it != s.lines.end();) {
    if (it->kind == Line::Entry && EqualNoCase(it->key, key)) {
      if (!done) {
        it->value = std::string(value);
        done = true;
      } else {
        it = s.lines.erase(it);
        continue;
      }
    }
    ++it;
  }
  if (!done) add(section, key, value);
}

void IniFile::setInt(std::string_view section, std::string_view key, long long value) {
  set(section, key, std::to_string(value));
}

void IniFile::setBool(std::string_view section, std::string_view key, bool value) {
  set(section, key, value ? "yes" : "no");
}

// Does not look for an existing key, so repeated calls build a repeatable setting.
void IniFile::add(std::string_view section, std::string_view key, std::string_view value) {
  Section& s = obtain(section);
  // After the section's last entry, so trailing comments and blank lines stay at the end.
  size_t at = s.lines.size();
  while (at > 0 && s.lines[at - 1].kind != Line::Entry) --at;
  // Without any entry the scan reaches 0; the new line then goes after the section's comments, not
  // above them.
  if (at == 0) at = s.lines.size();
  Line l;
  l.kind = Line::Entry;
  l.key = std::string(key);
  l.value = std::string(value);
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
}

// Removes every entry with the key and returns how many went; the section itself stays, even when
// empty.
int IniFile::remove(std::string_view section, std::string_view key) {
  Section* s = find(section);
  if (!s) return 0;
  int removed = 0;
  std::erase_if(s->lines, [&](const Line& l) {
    bool hit = l.kind == Line::Entry && EqualNoCase(l.key, key);
    removed += hit;
    return hit;
  });
  return removed;
}

// The value is compared without regard to case too, so "Yes" removes an entry holding "yes".
int IniFile::removeValue(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = find(section);
  if (!s) return 0;
  int removed = 0;
  std::erase_if(s->lines, [&](const Line& l) {
    bool hit = l.kind == Line::Entry && EqualNoCase(l.key, key) && EqualNoCase(l.value, value);
    removed += hit;
    return hit;
  });
  return removed;
}

// The preamble cannot be removed this way: an empty name matches nothing here.
void IniFile::removeSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return !s.name.empty() && EqualNoCase(s.name, section); });
}

// Appends at the very end of the section, creating it if needed; a later add still places its
// entry above this line when the section already has entries.
void IniFile::comment(std::string_view section, std::string_view text) {
  Line l;
  l.kind = Line::Comment;
  l.value = "; " + std::string(text);
  obtain(section).lines.push_back(std::move(l));
}

}  // namespace os2::emu
