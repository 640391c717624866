/*
 * Starts programs, maps OS/2 paths to host folders, builds small archives and installers, and
 * reads back what an installer showed. A test usually gets an installer from MakeInstaller or
 * BuildInstaller, a system from CreateSystem, and passes both to RunInstaller. That hands the
 * system, the answers and the transcript's path over in environment variables and parses the
 * transcript's JSON lines into events. Every program is started through RunProcess, which captures
 * its output and enforces the time limit. Several functions report trouble with ADD_FAILURE and
 * still return, so callers have to look at the result as well.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare environ; MergedEnvironment walks it.
extern char** environ;

namespace e2e {

fs::path BinDir() { return fs::path(GWQ_BIN_DIR); }
fs::path Program(const std::string& name) { return BinDir() / name; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/gwq-e2e-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor,
  // which would end the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Missing parent folders are created and earlier content is replaced. An error while creating
// folders is not examined by itself: the open after it fails, and the result is false.
bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// nullopt means that the file could not be opened; an empty file gives an empty string.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// ---- processes ----------------------------------------------------------------------------

namespace {

// Entries in env replace inherited ones of the same name: with A=0 and B=2 inherited and A=1
// given, the result is B=2, A=1. The inherited entry is dropped rather than followed by a second
// one, because a lookup commonly takes the first match.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (env.count(key) == 0) merged.push_back(entry);
  }
  for (const auto& [key, value] : env) merged.push_back(key + "=" + value);
  return merged;
}

// The pointers borrow the strings' buffers, so texts must outlive the result and stay unchanged.
// The closing null pointer is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Runs argv[0] to its end, to the timeout or to the requested kill, and returns its exit code and
// output. argv must not be empty.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         int timeoutSeconds, const std::string& argv0, const ProcessLimits& limits,
                         const fs::path& workingDirectory) {
  ProcessResult result;
  // Output goes to files rather than pipes: a pipe that nobody drains would fill up and block the
  // program. The folder is removed on return, after both files have been read.
  TempDir capture;
  const fs::path outPath = capture / "out", errPath = capture / "err";
  std::vector<std::string> args = argv;
  // argv0 changes only the name the program sees for itself; execve below still takes the file
  // from argv[0].
  if (!argv0.empty()) args[0] = argv0;
  std::vector<std::string> environment = MergedEnvironment(env);
  // Strings and pointer arrays are prepared before the fork, so the child need not allocate memory
  // between fork and execve.
  std::vector<char*> argp = Pointers(args), envp = Pointers(environment);

  const pid_t pid = ::fork();
  // The child moves into a process group of its own, so that the kill of -pid below also reaches
  // processes it started that stayed in that group.
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setpgid(0, 0);
    // A negative size means no limit. The limit holds for every file the program writes, its
    // captured output included. Exit code 126 tells that the limit could not be set, 127 that the
    // folder change or execve failed.
    if (limits.fileSize >= 0) {
      const struct rlimit size = {static_cast<rlim_t>(limits.fileSize), static_cast<rlim_t>(limits.fileSize)};
      if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(126);
    }
    // An ignored signal stays ignored across execve. A write beyond the limit then fails with an
    // error the program can handle, instead of ending it.
    if (limits.ignoreFileSizeSignal) ::signal(SIGXFSZ, SIG_IGN);
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    ::execve(argv[0].c_str(), argp.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(timeoutSeconds);
  // Only meaningful when killAfterMicroseconds is not negative; both uses below test that first.
  const auto killAt = started + std::chrono::microseconds(limits.killAfterMicroseconds);
  const auto poll = std::chrono::milliseconds(5);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const auto now = std::chrono::steady_clock::now();
    const bool killNow = limits.killAfterMicroseconds >= 0 && now >= killAt;
    if (killNow || now > deadline) {
      // A kill the caller asked for is not a timeout, even if the deadline has passed as well. The
      // blocking waitpid after the kill collects the child and fills in status for the exit code.
      result.timedOut = !killNow;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(poll);
    // Shortens the last sleep so that the kill is not late by a whole poll step: with 2 ms left,
    // the pause is 2 ms instead of 5.
    if (limits.killAfterMicroseconds >= 0 && killAt - now < pause) pause = killAt - now;
    std::this_thread::sleep_for(pause);
  }
  // A signal is reported the way shells do, as 128 plus its number, so a program ended by SIGKILL
  // (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(outPath).value_or("");
  result.err = ReadFile(errPath).value_or("");
  return result;
}

// ---- emulated systems -----------------------------------------------------------------------

bool CreateSystem(const fs::path& root, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {Program("os2sys").string(), "create", root.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const ProcessResult r = RunProcess(argv);
  if (r.exitCode != 0) {
    ADD_FAILURE() << "os2sys create failed (" << r.exitCode << "): " << r.err;
    return false;
  }
  return true;
}

namespace {

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because toupper is undefined for negative values, which a plain char above
    // 0x7F may be.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// OS/2 names ignore case while the host's file system may not, so the folder is searched for an
// entry that matches in any case. Without a match, or without the folder, the name is appended as
// given, which lets the same path serve for creating a file.
fs::path Child(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (SameName(entry.path().filename().string(), name)) return entry.path();
  }
  return dir / name;
}

}  // namespace

// Maps "C:\\OS2\\INSTALL" to drives/C/OS2/INSTALL under root, looking up each part in any case.
// The first two characters are taken as drive letter and colon; empty parts from doubled or
// trailing backslashes are skipped, and an empty path gives drive C.
fs::path DrivePath(const fs::path& root, const std::string& os2Path) {
  fs::path at = Child(Child(root, "drives"), std::string(1, os2Path.empty() ? 'C' : os2Path[0]));
  std::string rest = os2Path.size() > 2 ? os2Path.substr(2) : "";
  std::stringstream parts(rest);
  std::string part;
  while (std::getline(parts, part, '\\')) {
    if (!part.empty()) at = Child(at, part);
  }
  return at;
}

std::optional<std::string> ReadDriveFile(const fs::path& root, const std::string& os2Path) {
  return ReadFile(DrivePath(root, os2Path));
}

bool WriteDriveFile(const fs::path& root, const std::string& os2Path, const std::string& bytes) {
  return WriteFile(DrivePath(root, os2Path), bytes);
}

bool DriveFileExists(const fs::path& root, const std::string& os2Path) { return fs::exists(DrivePath(root, os2Path)); }

// ---- archives and installers ----------------------------------------------------------------

namespace {

// A bitwise CRC-32 that starts with all bits set and leaves out the usual final inversion, so
// empty input returns 0xFFFFFFFF.
uint32_t AceCheck(const std::string& bytes, uint32_t reg = 0xFFFFFFFFu) {
  for (unsigned char c : bytes) {
    reg ^= c;
    for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. Bits above the sixteenth
// are dropped, which Block and Put32 rely on.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Check value and size in front of the header bytes (block type onwards).
std::string Block(const std::string& header) {
  std::string block;
  // Only the low 16 bits of the check value go in here. The size counts the header bytes alone,
  // not these four bytes in front of them.
  Put16(block, AceCheck(header) & 0xFFFF);
  Put16(block, static_cast<uint32_t>(header.size()));
  return block + header;
}

}  // namespace

std::string StoredArchive(const std::vector<ArchiveEntry>& entries, bool solid) {
  std::string main;
  main += '\0';  // main header
  Put16(main, solid ? 0x8000 : 0x0000);
  main += "**ACE**";
  main += '\x0a';  // version needed
  main += '\x0c';  // version made by
  main += '\x01';  // host
  main += '\0';    // volume
  Put32(main, 0x5A216000);
  Put16(main, 0);
  Put16(main, 0);
  Put32(main, 0);
  main += '\0';  // no authenticity text
  std::string archive = Block(main);
  for (const ArchiveEntry& entry : entries) {
    // A directory carries no data even if the entry has some, so both its sizes are 0.
    const std::string data = entry.directory ? "" : entry.data;
    std::string file;
    file += '\x01';
    Put16(file, 0x0001 | (solid ? 0x8000 : 0) | entry.extraFlags);
    Put32(file, static_cast<uint32_t>(data.size()));  // packed size
    Put32(file, static_cast<uint32_t>(data.size()));  // unpacked size
    Put32(file, entry.dosTime);
    Put32(file, entry.directory ? 0x10 : 0x20);
    Put32(file, AceCheck(data));
    // Method and parameter are copied from the entry, but the data is written as it is whatever
    // they say.
    file += static_cast<char>(entry.method);
    file += '\0';  // level
    Put16(file, entry.methodParameter);
    Put16(file, 0);
    Put16(file, static_cast<uint32_t>(entry.name.size()));
    file += entry.name;
    // The data follows its header outside the block, so neither the header's size nor its check
    // value covers it; the full 32-bit check above does.
    archive += Block(file) + data;
  }
  return archive;
}

// Values are written without quoting, one to a line, so none may contain a line break.
std::string PackageIni(const HeaderFields& h, const std::vector<PackageFixture>& packages) {
  std::ostringstream ini;
  ini << "[header]\n"
      << "title = " << h.title << "\n"
      << "version = " << h.version << "\n"
      << "caption = " << h.caption << "\n"
      << "root = " << h.root << "\n"
      << "folders = " << h.folders << "\n"
      << "programs = " << h.programs << "\n"
      << "shadows = " << h.shadows << "\n"
      << "objects = " << h.objects << "\n"
      << "set = " << h.set << "\n"
      << "lists = " << h.lists << "\n"
      << "lines = " << h.lines << "\n"
      << "picture_width = " << h.pictureWidth << "\n"
      << "picture_height = " << h.pictureHeight << "\n";
  for (const PackageFixture& p : packages) {
    ini << "\n[package " << p.name << "]\n";
    // An empty path leaves its key out altogether instead of writing it without a value.
    if (!p.archive.empty()) ini << "archive = " << p.archive.string() << "\n";
    if (!p.dir.empty()) ini << "dir = " << p.dir.string() << "\n";
    ini << "solid = " << (p.solid ? "yes" : "no") << "\n";
  }
  return ini.str();
}

// The exit code is left to the caller to judge; extra arguments come last on the command line.
ProcessResult BuildInstaller(const fs::path& ini, const fs::path& output, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {Program("mksfx").string(), "build", ini.string(), "-o", output.string()};
  argv.push_back(AllowDebugStub);
  argv.insert(argv.end(), extra.begin(), extra.end());
  return RunProcess(argv);
}

fs::path MakeInstaller(const fs::path& dir, const HeaderFields& header,
                       const std::vector<std::pair<std::string, std::vector<ArchiveEntry>>>& packages) {
  std::vector<PackageFixture> fixtures;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    // Archives are numbered rather than named after their package, so packages of the same name do
    // not overwrite each other's archive.
    const fs::path archive = dir / ("package" + std::to_string(i) + ".ace");
    WriteFile(archive, StoredArchive(packages[i].second));
    fixtures.push_back({packages[i].first, archive, {}, false});
  }
  const fs::path ini = dir / "package.ini";
  WriteFile(ini, PackageIni(header, fixtures));
  const fs::path output = dir / "INSTALL.EXE";
  const ProcessResult r = BuildInstaller(ini, output);
  if (r.exitCode != 0) {
    ADD_FAILURE() << "mksfx build failed (" << r.exitCode << "): " << r.err;
    // Callers recognize a failed build by the empty path.
    return {};
  }
  return output;
}

// ---- transcripts --------------------------------------------------------------------------

const JsonValue* JsonValue::Get(const std::string& key) const {
  // Returns the first member of that name, or null, also for values that are not objects since
  // they have no members. The pointer is valid only while this value lives unchanged.
  for (const JsonMember& member : members) {
    if (member.name == key) return &member.value;
  }
  return nullptr;
}

// A missing member and one of another kind both give an empty string, so callers that must tell
// them apart need Get.
std::string JsonValue::Str(const std::string& key) const {
  const JsonValue* v = Get(key);
  return v != nullptr && v->kind == String ? v->text : "";
}

long JsonValue::Int(const std::string& key, long otherwise) const {
  const JsonValue* v = Get(key);
  return v != nullptr && v->kind == Number ? static_cast<long>(v->number) : otherwise;
}

namespace {

// A recursive-descent reader with a single cursor, at_, that moves only forward. A failed parse
// leaves it where it stopped, so the reader is of no further use after that. It keeps a reference
// to the text, which must outlive it.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  bool Document(JsonValue* value) {
    if (!Value(value)) return false;
    Space();
    // Anything but white space after the value makes the whole document invalid.
    return at_ == text_.size();
  }

 private:
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool Eat(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word: "truex" matches here and fails afterwards, when the
  // caller finds neither a comma nor an end.
  bool Word(const char* word) {
    const std::size_t n = std::strlen(word);
    if (text_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }
  // Encodes one 16-bit code in one to three bytes. For 0xE9 the second branch gives 0xC0 | 3 = C3
  // and 0x80 | 0x29 = A9.
  static void Utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool Text(std::string* out) {
    if (!Eat('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u': {
          // Four digits must be left before substr takes them, since it would quietly return
          // fewer.
          if (at_ + 4 > text_.size()) return false;
          Utf8(*out, static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16)));
          at_ += 4;
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves; an unknown
        // escape is taken the same way.
        default: *out += e; break;
      }
    }
    return false;
  }
  // Picks the kind by the first character and fills v in place. v must be freshly constructed:
  // members and items are appended, and "false" and "null" leave fields at their defaults.
  bool Value(JsonValue* v) {
    Space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      v->kind = JsonValue::String;
      return Text(&v->text);
    }
    if (c == '{') {
      ++at_;
      v->kind = JsonValue::Object;
      if (Eat('}')) return true;
      do {
        JsonMember member;
        if (!Text(&member.name) || !Eat(':') || !Value(&member.value)) return false;
        v->members.push_back(std::move(member));
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++at_;
      v->kind = JsonValue::Array;
      if (Eat(']')) return true;
      do {
        // The element is added first and parsed in place. The pointer to it stays good, because
        // the nested call appends only to that element's own lists.
        v->items.emplace_back();
        if (!Value(&v->items.back())) return false;
      } while (Eat(','));
      return Eat(']');
    }
    if (Word("true")) {
      v->kind = JsonValue::Bool;
      v->boolean = true;
      return true;
    }
    if (Word("false")) {
      v->kind = JsonValue::Bool;
      return true;
    }
    if (Word("null")) return true;
    // strtod needs the closing NUL that c_str guarantees. If it consumes nothing, the text is no
    // value at all; otherwise end tells how far the cursor moves.
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    v->number = std::strtod(start, &end);
    if (end == start) return false;
    v->kind = JsonValue::Number;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<JsonValue> ParseJson(const std::string& text) {
  JsonValue value;
  JsonReader reader(text);
  if (!reader.Document(&value)) return std::nullopt;
  return value;
}

// Keeps the order of the transcript. The pointers lead into this run's events, so the run must
// outlive them and its events must not change.
std::vector<const JsonValue*> InstallerRun::Events(const std::string& kind) const {
  std::vector<const JsonValue*> found;
  for (const JsonValue& event : events) {
    if (event.Str("event") == kind) found.push_back(&event);
  }
  return found;
}

InstallerRun RunInstaller(const RunOptions& options) {
  TempDir work;
  const fs::path script = work / "answers", transcript = work / "transcript.jsonl";
  WriteFile(script, options.answers);
  std::map<std::string, std::string> env = options.env;
  // Set after the caller's variables are copied, so these three win over entries of the same name
  // in options.env.
  env["OS2_SYSTEM"] = options.system.string();
  env["OS2_DISPLAY"] = "script:" + script.string();
  env["OS2_TRANSCRIPT"] = transcript.string();
  ProcessLimits limits;
  limits.killAfterMicroseconds = options.killAfterMicroseconds;
  const ProcessResult r = RunProcess({options.installer.string()}, env, options.timeoutSeconds, options.argv0, limits,
                                     options.workingDirectory);
  InstallerRun run;
  run.exitCode = r.exitCode;
  run.timedOut = r.timedOut;
  run.out = r.out;
  run.err = r.err;
  // The transcript has to be read before work goes out of scope and removes it. A run that left
  // none gives no events.
  std::stringstream lines(ReadFile(transcript).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (auto event = ParseJson(line)) {
      run.events.push_back(std::move(*event));
    } else {
      // A run killed while writing can leave half a line; it is kept here for the test to judge
      // instead of failing at once.
      run.badLines.push_back(line);
    }
  }
  for (const std::string& clipped : ClippedTexts(run))
    if (!options.textsMayBeCut && std::find(KnownClippedTexts.begin(), KnownClippedTexts.end(), clipped) == KnownClippedTexts.end())
      ADD_FAILURE() << "the installer showed a text cut off: " << clipped;
  return run;
}

// Lists each clipped text once, in the order of first appearance, message boxes before dialog
// controls.
std::vector<std::string> ClippedTexts(const InstallerRun& run) {
  std::vector<std::string> found;
  const auto add = [&](std::string what) {
    if (std::find(found.begin(), found.end(), what) == found.end()) found.push_back(std::move(what));
  };
  const auto marked = [](const JsonValue& v) {
    // A missing mark, or one that is not a boolean, counts as not clipped.
    const JsonValue* c = v.Get("clipped");
    return c && c->kind == JsonValue::Bool && c->boolean;
  };
  for (const JsonValue* box : run.Events("msgbox"))
    if (marked(*box)) add("message box \"" + box->Str("text") + "\"");
  for (const JsonValue* dialog : run.Events("dialog")) {
    const JsonValue* controls = dialog->Get("controls");
    if (!controls) continue;
    for (const JsonValue& control : controls->items)
      if (marked(control))
        add("dialog " + std::to_string(dialog->Int("id")) + " control " + std::to_string(control.Int("id")));
  }
  return found;
}

}  // namespace e2e
