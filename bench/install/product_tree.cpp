/*
 * Builds the files that the installation benchmark installs, either generated from a seeded random
 * sequence or copied from real folders, and measures such a tree. In WriteProductTree one Random
 * object goes through every step: all sizes are drawn first, then the kind, extension and content
 * of each file in turn. An added, dropped or moved draw therefore changes everything generated
 * after it, and figures taken before and after are no longer comparable. CopyRealTree draws
 * nothing and gets its repeatable order from sorting names.
 */
#include "bench/install/product_tree.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace install_bench {

namespace fs = std::filesystem;

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so Below(n)
  // stays under n and can index an array of n entries.
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Unit() * n); }
  // Small values far more often than large ones, as in word and opcode frequencies.
  unsigned Skewed(unsigned n) {
    const double u = Unit();
    // Cubing pulls draws towards 0: half of them have u < 0.5 and land in the first eighth of the
    // range. For 70 words that is index 0 to 8.
    return static_cast<unsigned>(u * u * u * n);
  }

 private:
  std::uint64_t state_;
};

enum class Kind { Text, Executable, Compressed };

// Order matters: Skewed favours the entries at the front, so common words stand first. Changing
// the list changes the generated bytes.
const char* const kWords[] = {
    "the",       "display", "driver",   "of",           "and",      "mode",         "to",
    "a",         "screen",  "is",       "resolution",   "in",       "colour",       "palette",
    "refresh",   "rate",    "monitor",  "for",          "with",     "adapter",      "memory",
    "installed", "system",  "settings", "window",       "desktop",  "select",       "option",
    "default",   "restart", "after",    "changes",      "file",     "directory",    "configuration",
    "support",   "version", "release",  "update",       "hardware", "acceleration", "pixel",
    "when",      "this",    "that",     "can",          "not",      "be",           "are",
    "it",        "on",      "or",       "from",         "by",       "all",          "your",
    "video",     "chip",    "bank",     "linear",       "frame",    "buffer",       "cursor",
    "font",      "text",    "graphics", "presentation", "manager",  "session",      "full"};
constexpr unsigned WordCount = sizeof kWords / sizeof kWords[0];

void AppendProse(std::string& out, Random& random) {
  std::size_t lineStart = out.size();
  // 6 to 19 words.
  const unsigned sentence = 6 + random.Below(14);
  for (unsigned w = 0; w < sentence; ++w) {
    if (random.Below(40) == 0) {
      out += std::to_string(random.Below(2000));
    } else {
      out += kWords[random.Skewed(WordCount)];
    }
    out += w + 1 < sentence ? " " : ". ";
    // The break comes after the word that passes 72 characters, so words are not split. The count
    // starts afresh with each sentence, even when that sentence begins in the middle of a line.
    if (out.size() - lineStart > 72) {
      out += "\r\n";
      lineStart = out.size();
    }
  }
  if (random.Below(6) == 0) out += "\r\n\r\n";
}

void AppendSetting(std::string& out, Random& random) {
  // About one call in twelve starts a new section instead of adding a setting.
  if (random.Below(12) == 0) {
    out += "\r\n[" + std::string(kWords[random.Below(WordCount)]) + "]\r\n";
    return;
  }
  out += std::string(kWords[random.Skewed(WordCount)]) + "_" + kWords[random.Below(WordCount)] + "=";
  out += random.Below(3) == 0 ? std::string(kWords[random.Below(WordCount)]) : std::to_string(random.Below(65536));
  out += "\r\n";
}

void AppendCommand(std::string& out, Random& random) {
  static const char* const Statements[] = {"call ", "if ", "say ", "do i = 1 to ", "end", "parse arg "};
  out += std::string(random.Below(4) * 2, ' ');
  out += Statements[random.Below(6)];
  out += std::string(kWords[random.Skewed(WordCount)]) + "." + std::to_string(random.Below(100)) + "\r\n";
}

// Machine code: opcodes from a skewed alphabet, repeated short sequences (prologues, calls).
void AppendCode(std::string& out, Random& random, std::size_t length) {
  const std::size_t end = out.size() + length;
  while (out.size() < end) {
    // About one step in four repeats 3 to 14 earlier bytes from at most 4096 back, which gives a
    // compressor matches to find. The distance never exceeds what out already holds. Copying byte
    // by byte lets source and target overlap: with back = 1 the last byte is simply repeated.
    if (random.Below(4) == 0 && out.size() > 64) {
      const std::size_t back = 1 + random.Below(static_cast<unsigned>(std::min<std::size_t>(out.size(), 4096)));
      const std::size_t n = 3 + random.Below(12);
      for (std::size_t i = 0; i < n; ++i) out += out[out.size() - back];
    } else {
      // The exclusive or moves the most frequent value from 0 to 0x8B, which comes up in about 16%
      // of these draws (u below the cube root of 1/256).
      out += static_cast<char>(random.Skewed(256) ^ 0x8B);
    }
  }
}

// Relocation and import tables: 32-bit little-endian values growing by small steps.
void AppendTable(std::string& out, Random& random, std::size_t length) {
  // The start is a multiple of 256 below 2^24 and each step adds an even number from 2 to 48, so
  // the upper bytes of neighbouring entries mostly agree and the table compresses. A length that
  // is no multiple of 4 is rounded down.
  std::uint32_t value = static_cast<std::uint32_t>(random.Next()) & 0x00FFFF00u;
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    value += 2 + 2 * random.Below(24);
    for (int b = 0; b < 4; ++b) out += static_cast<char>(value >> (8 * b));
  }
}

void AppendStrings(std::string& out, Random& random, std::size_t length) {
  const std::size_t end = out.size() + length;
  while (out.size() < end) {
    out += kWords[random.Below(WordCount)];
    // The terminator is built as a string of length 1, because appending the literal "\0" would
    // add nothing.
    out += random.Below(3) == 0 ? std::string(1, '\0') : std::string(" ");
  }
}

void AppendRandom(std::string& out, Random& random, std::size_t length) {
  // Writes whole groups of 8 bytes, so up to 7 more than length; CompressedContent cuts the
  // surplus off.
  for (std::size_t i = 0; i < length; i += 8) {
    const std::uint64_t v = random.Next();
    for (int b = 0; b < 8; ++b) out += static_cast<char>(v >> (8 * b));
  }
}

std::string TextContent(Random& random, std::size_t size) {
  std::string out;
  out.reserve(size + 256);
  // One style is drawn per file, not per line, so a file is prose, settings or commands
  // throughout.
  const unsigned style = random.Below(3);
  while (out.size() < size) {
    if (style == 0) AppendProse(out, random);
    else if (style == 1) AppendSetting(out, random);
    else AppendCommand(out, random);
  }
  // The last piece usually runs past the wanted size; cutting it, even inside a word, makes the
  // length exact.
  out.resize(size);
  return out;
}

std::string ExecutableContent(Random& random, std::size_t size) {
  std::string out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    // Sections are 256 to 4095 bytes long. Of ten rolls two give zeros, two tables, one strings,
    // one random bytes and four code, so a small file may hold just one or two of these.
    const std::size_t section = 256 + random.Below(3840);
    switch (random.Below(10)) {
      case 0:
      case 1:
        out.append(section, '\0');  // alignment padding
        break;
      case 2:
      case 3: AppendTable(out, random, section); break;
      case 4: AppendStrings(out, random, section); break;
      case 5:
        AppendRandom(out, random, section);  // resources stored compressed
        break;
      default: AppendCode(out, random, section);
    }
  }
  out.resize(size);
  return out;
}

std::string CompressedContent(Random& random, std::size_t size) {
  std::string out;
  out.reserve(size + 8);
  AppendRandom(out, random, size);
  out.resize(size);
  return out;
}

Kind KindOf(Random& random) {
  const unsigned roll = random.Below(100);
  if (roll < 55) return Kind::Text;
  if (roll < 90) return Kind::Executable;
  return Kind::Compressed;
}

// Each kind takes exactly one draw here, whatever the length of its list. The extension is only a
// name: a .BMP gets the same random bytes as a .ZIP.
const char* ExtensionOf(Kind kind, Random& random) {
  static const char* const kText[] = {".TXT", ".INI", ".CMD", ".INF", ".DOC"};
  static const char* const kExecutable[] = {".DLL", ".EXE", ".SYS", ".DRV"};
  static const char* const kCompressed[] = {".ZIP", ".BMP", ".DAT"};
  switch (kind) {
    case Kind::Text: return kText[random.Below(5)];
    case Kind::Executable: return kExecutable[random.Below(4)];
    default: return kCompressed[random.Below(3)];
  }
}

// Sizes spread over two and a half orders of magnitude (a few hundred bytes to a few hundred
// kilobytes for 100 MB in 2000 files), scaled to the total.
std::vector<std::uint64_t> FileSizes(Random& random, int files, std::uint64_t totalBytes) {
  std::vector<double> weights(static_cast<std::size_t>(files));
  double sum = 0;
  // Weights run from 1 to 256, evenly spread on a logarithmic scale, with a mean near 46. For 100
  // MB in 2000 files, weight 1 gives about 1.1 KB and weight 256 about 280 KB.
  for (double& w : weights) sum += (w = std::exp2(8.0 * random.Unit()));
  std::vector<std::uint64_t> sizes;
  std::uint64_t given = 0;
  for (double w : weights) {
    sizes.push_back(static_cast<std::uint64_t>(w / sum * static_cast<double>(totalBytes)));
    given += sizes.back();
  }
  // Each size was rounded down, so the last file takes the remainder and the sum is exact: 100
  // bytes over three equal weights become 33, 33 and 34. This needs at least one file.
  sizes.back() += totalBytes - given;
  return sizes;
}

fs::path FolderOf(int index, Layout layout) {
  if (layout == Layout::Grouped) {
    constexpr int FoldersPerGroup = 20;
    // File 5000 is in folder 25, which is GRP001/SET05.
    const int folder = index / FilesPerGroup;
    char group[16], set[16];
    std::snprintf(group, sizeof group, "GRP%03d", folder / FoldersPerGroup);
    std::snprintf(set, sizeof set, "SET%02d", folder % FoldersPerGroup);
    return fs::path(group) / set;
  }
  static const char* const kFolders[] = {"BIN", "DLL", "DOCS", "HELP", "DATA", "FONTS", "LOCALE", "SAMPLES"};
  // The kind of folder changes with each file and the subfolder with every eighth: file 75 goes to
  // HELP/SUB1. After 64 files the folders repeat, and the index in the file name keeps names
  // apart.
  return fs::path(kFolders[index % 8]) / ("SUB" + std::to_string(index / 8 % 8));
}

// Whether an OS/2 drive holds the name as it is: HPFS refuses some characters and drops
// trailing dots and blanks; bytes outside ASCII have no one spelling in the installer's code page.
bool PortableName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c >= 0x7F || std::strchr("\"<>|:*?\\", c) != nullptr) return false;
  return true;
}

// Serves only as the key for finding second spellings; the tree keeps the name as it was spelled.
std::string UpperName(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The regular files below folder (relative paths), depth first, names sorted; names that
// PortableName refuses and second spellings of one name are left out with what is below them.
void CollectPortable(const fs::path& folder, const fs::path& relative, std::vector<fs::path>& out) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  // Directory iteration has no defined order. Sorting by byte value fixes both which files fit the
  // budget later and which spelling wins: README comes before readme.
  std::sort(names.begin(), names.end());
  std::set<std::string> taken;
  for (const std::string& name : names) {
    // A name is claimed before its type is known, so an entry skipped further down still shuts out
    // its other spellings.
    if (!PortableName(name) || !taken.insert(UpperName(name)).second) continue;
    const fs::path path = folder / name;
    // The status is that of a link itself, not of its target, so symbolic links are left out and
    // cannot lead the recursion in a circle. Unreadable files are dropped as well, since one
    // failed copy ends CopyRealTree.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) continue;
    if (fs::is_directory(status)) {
      CollectPortable(path, relative / name, out);
    } else if (fs::is_regular_file(status) && ::access(path.c_str(), R_OK) == 0) {
      out.push_back(relative / name);
    }
  }
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may fail to reach the disk only at the close, so its result counts too. fclose
  // stands first so that the file is closed even after a short write.
  return std::fclose(f) == 0 && written;
}

}  // namespace

TreeSize WriteProductTree(const fs::path& dir, int files, std::uint64_t totalBytes, Layout layout) {
  Random random(0x6777717);
  const std::vector<std::uint64_t> sizes = FileSizes(random, files, totalBytes);
  TreeSize written;
  for (int i = 0; i < files; ++i) {
    const Kind kind = KindOf(random);
    const std::size_t size = static_cast<std::size_t>(sizes[static_cast<std::size_t>(i)]);
    char name[16];
    std::snprintf(name, sizeof name, "F%05d", i);
    const fs::path path = dir / "USERDIR" / FolderOf(i, layout) / (name + std::string(ExtensionOf(kind, random)));
    fs::create_directories(path.parent_path());
    const std::string bytes = kind == Kind::Text         ? TextContent(random, size)
                              : kind == Kind::Executable ? ExecutableContent(random, size)
                                                         : CompressedContent(random, size);
    // The bytes of the files completed so far are still reported; the failed file is not counted.
    if (!WriteBytes(path, bytes)) return {-1, written.bytes};
    written.files += 1;
    written.bytes += bytes.size();
  }
  return written;
}

TreeSize CopyRealTree(const fs::path& dir, const std::vector<RealSource>& sources, std::uint64_t totalBytes,
                      std::uint64_t maxFileBytes) {
  // Paths stay short enough for any product folder the benchmark installs into (C:\GWQ\...).
  constexpr std::size_t LongestRelativePath = 200;
  TreeSize copied;
  for (const RealSource& source : sources) {
    // What one source leaves unused is not passed on to the next.
    const std::uint64_t budget = static_cast<std::uint64_t>(source.share * static_cast<double>(totalBytes));
    std::vector<fs::path> files;
    CollectPortable(source.folder, source.as, files);
    std::uint64_t used = 0;
    for (const fs::path& relative : files) {
      std::error_code error;
      // The collected paths begin with source.as, which has to come off again to find the
      // original: for "include", include/sys/types.h is read from sys/types.h below the source
      // folder.
      const fs::path from = source.folder / relative.lexically_relative(source.as);
      const std::uint64_t size = fs::file_size(from, error);
      // A file that does not fit is passed over without ending the walk, so smaller ones can still
      // fill the budget: with 90 of 100 bytes used, a file of 20 is skipped and a later one of 8
      // is taken.
      if (error || size > maxFileBytes || used + size > budget || relative.native().size() >= LongestRelativePath)
        continue;
      const fs::path to = dir / "USERDIR" / relative;
      fs::create_directories(to.parent_path(), error);
      if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) return {-1, copied.bytes};
      // A copy takes over the source's permissions; without write permission for the owner, a
      // later run could not overwrite a read-only file.
      fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
      used += size;
      copied.files += 1;
      copied.bytes += size;
    }
  }
  return copied;
}

TreeSize MeasureTree(const fs::path& dir) {
  TreeSize size;
  std::error_code error;
  // An error ends the walk and leaves the totals reached so far, so a missing dir yields zero
  // files and bytes.
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    size.files += 1;
    size.bytes += it->file_size();
  }
  return size;
}

}  // namespace install_bench
