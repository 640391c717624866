/*
 * Builds a small OS/2 system in a temporary host directory for each test, points the installer's
 * global variables at it and removes it afterwards. An archive goes from Archive, which encodes
 * it, through UseArchive, which puts it on disk and into ArchiveWindow, to the extraction. Results
 * are read back from the host files, from the transcript of what was shown and from a log stream
 * kept in memory. Because the installer's state is global, one system exists at a time, and
 * StartSystem takes down the previous one first.
 */
#include "extraction_fixture.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ace/reader.h"
#include "core/install_variables.h"
#include "engine/extract.h"
#include "engine/install_log.h"
#include "engine/install_thread.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/emu/system.h"
#include "os2/emu/transcript.h"
#include "os2/pm/display.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "ui/messages.h"

namespace extraction_test {
namespace {

// The window system wants one message queue per thread; the tests run on one thread, which
// keeps its queue until the test program ends.
class MessageQueueEnvironment : public ::testing::Environment {
 public:
  // Called by every StartSystem, but only the first call creates anything; later systems share the
  // same queue.
  void Open() {
    if (hab_ != NULLHANDLE) return;
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
  }
  void TearDown() override {
    // The queue belongs to the anchor block, so it goes first. Clearing both handles lets a later
    // Open create new ones.
    if (hmq_ != NULLHANDLE) WinDestroyMsgQueue(hmq_);
    if (hab_ != NULLHANDLE) WinTerminate(hab_);
    hmq_ = NULLHANDLE;
    hab_ = NULLHANDLE;
  }

 private:
  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
};

// googletest owns the registered object and deletes it, so nothing here may. The pointer is kept
// just to reach Open.
MessageQueueEnvironment* const MessageQueue =
    static_cast<MessageQueueEnvironment*>(::testing::AddGlobalTestEnvironment(new MessageQueueEnvironment));

void EnsureMessageQueue() { MessageQueue->Open(); }

// A file that is missing or cannot be opened gives an empty string, so tests that care about the
// difference also use ExistsHost. Binary mode keeps CR LF as it is.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JSON string value of `key` in one transcript line (escapes of the transcript undone).
bool StringMember(const std::string& line, const std::string& key, std::size_t from, std::string* out,
                  std::size_t* end = nullptr) {
  // The pattern includes the opening quote of the value, so members with numbers do not match, and
  // it allows no space around the colon.
  const std::string pattern = "\"" + key + "\":\"";
  std::size_t p = line.find(pattern, from);
  if (p == std::string::npos) return false;
  p += pattern.size();
  out->clear();
  // Stops at the first quote that is not escaped. For the text File \"C:\\GWQ\" the loop yields
  // File "C:\GWQ", since a quote after a backslash is used up by the escape branch.
  while (p < line.size() && line[p] != '"') {
    char c = line[p++];
    if (c != '\\' || p >= line.size()) {
      *out += c;
      continue;
    }
    char e = line[p++];
    switch (e) {
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'u': {
        unsigned code = static_cast<unsigned>(std::stoul(line.substr(p, 4), nullptr, 16));
        p += 4;
        *out += static_cast<char>(code);  // the installer's texts are plain ASCII
        break;
      }
      // Covers \" and \\, which stand for the second character itself.
      default: *out += e;
    }
  }
  if (end != nullptr) *end = p;
  return true;
}

// Copies the raw 16 bits, because OS/2 declares its file dates and times as structures of bit
// fields that cannot be converted to a number directly.
std::uint16_t Bits16(const void* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

ace::ArchiveEntry File(const std::string& name, const std::string& text, std::uint32_t dosTime) {
  ace::ArchiveEntry e;
  e.name = name;
  e.bytes.assign(text.begin(), text.end());
  // The DOS archive attribute, set on ordinary files; read-only is not set.
  e.attributes = 0x20;
  e.dosTime = dosTime;
  return e;
}

ace::ArchiveEntry Directory(const std::string& name) {
  ace::ArchiveEntry e;
  e.name = name;
  // The DOS directory attribute marks the entry as a directory; its bytes stay empty.
  e.attributes = 0x10;
  e.dosTime = ArchivedTime;
  return e;
}

// Each line names the seed, so texts of different seeds differ from the start, and the word
// numbers 0 to 96 repeat often enough to compress well. The unsigned arithmetic wraps, which is
// well defined. The final resize cuts the last line to reach the exact size.
std::string SampleText(int seed, std::size_t size) {
  std::string text;
  unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "line " + std::to_string(seed) + " word" + std::to_string((x >> 16) % 97) + "\r\n";
  }
  text.resize(size);
  return text;
}

void ExtractionTest::StartSystem(const std::string& extraIni) {
  // SetUp has already started a system when a test calls this again. TearDown is virtual, so a
  // derived class's version runs here too, but its SetUp does not run again afterwards.
  if (!root_.empty()) TearDown();
  // mkdtemp needs the six X at the end and replaces them in place, so pattern then holds the real
  // name.
  std::string pattern = (fs::temp_directory_path() / "gwq-extract-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  fs::create_directories(root_ / "drives" / "C" / "OS2" / "INSTALL");
  fs::create_directories(root_ / "drives" / "E");
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // OpenSystem reads it. extraIni comes last and can open sections of its own.
  std::ofstream(root_ / "system.ini") << "[system]\nboot = C\n[drives]\nC = host\nE = host\n" << extraIni;
  ASSERT_TRUE(os2::emu::OpenSystem(root_));
  os2::emu::SetTranscriptFile(root_ / "transcript.jsonl");
  EnsureMessageQueue();
  os2::pm::UseScriptText("");

  // Comes before the assignments below, which would be lost if the reset followed them.
  ResetInstallerState();
  std::snprintf(InstallPath, sizeof InstallPath, "C:\\");
  std::snprintf(UserPath, sizeof UserPath, "C:\\GWQ");
  BootDrive[0] = 'C';
  DosSetDefaultDisk(3);
  DosSetCurrentDir("C:\\");
  InstallStatus = InstallRunning;
  OverwriteNewerAll = 0;
  SupportExtraction = 0;
  // The C library allocates this buffer, and it updates pointer and size only at a flush or close.
  // TearDown has to free it.
  LogStream = open_memstream(&logBuffer_, &logSize_);
}

void ExtractionTest::TearDown() {
  // The stream must be closed before its buffer is freed, since closing still writes to it. After
  // UseLogFile the pointer can be null or a stream the installer opened; both cases work.
  if (LogStream != nullptr) std::fclose(LogStream);
  LogStream = nullptr;
  std::free(logBuffer_);
  logBuffer_ = nullptr;
  if (archive_ != nullptr) std::fclose(archive_);
  archive_ = nullptr;
  // ArchiveWindow still points to the stream just closed.
  ArchiveWindow = ArchiveWindowState{};
  os2::emu::SetTranscriptFile({});
  os2::emu::CloseSystem();
  // With an error code, a directory that cannot be removed does not throw out of TearDown.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  root_.clear();
}

std::vector<std::uint8_t> ExtractionTest::Archive(const std::vector<ace::ArchiveEntry>& entries, bool solid,
                                                  bool store) {
  ace::ArchiveOptions options;
  options.solid = solid;
  options.store = store;
  options.created = ArchivedTime;
  std::vector<std::uint8_t> bytes;
  std::string error;
  // An EXPECT, because ASSERT cannot be used in a function that returns a value; after a failure
  // the test goes on with whatever bytes there are.
  EXPECT_TRUE(ace::WriteArchive(entries, options, bytes, &error)) << error;
  return bytes;
}

void ExtractionTest::UseArchive(const std::vector<std::uint8_t>& bytes) {
  if (archive_ != nullptr) std::fclose(archive_);
  fs::path path = root_ / "package.ace";
  // The temporary stream is flushed and closed here, so fopen sees the whole archive.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  archive_ = std::fopen(path.c_str(), "rb");
  ASSERT_NE(archive_, nullptr);
  ArchiveWindow.stream = archive_;
  ArchiveWindow.start = 0;
  ArchiveWindow.size = static_cast<std::uint32_t>(bytes.size());
}

void ExtractionTest::Extract(const std::vector<ace::ArchiveEntry>& entries, bool solid, const char* name) {
  UseArchive(Archive(entries, solid));
  // Must come before each package. It leaves an abort and the answer "all" in force, as the tests
  // with a second package rely on.
  ResetExtraction();
  ExtractPackage(name, 2);
}

void ExtractionTest::Answer(const std::string& script) { os2::pm::UseScriptText(script); }

// Reads the transcript line by line. A newer-file dialog is only remembered; it enters the list
// when a click step follows, so an unanswered question is not listed. The script "expect 269",
// "click 265" has two steps but gives one entry.
std::vector<std::string> ExtractionTest::Shown() {
  std::vector<std::string> shown;
  std::istringstream lines(ReadWhole(root_ / "transcript.jsonl"));
  std::string line, question, text;
  while (std::getline(lines, line)) {
    if (line.find("\"event\":\"msgbox\"") != std::string::npos) {
      if (StringMember(line, "text", 0, &text)) shown.push_back("box: " + text);
    } else if (line.find("\"event\":\"dialog\"") != std::string::npos && line.find("\"id\":269") != std::string::npos) {
      // The search for the text begins at control 270, so the texts of controls before it are not
      // taken for the question.
      std::size_t at = line.find("\"id\":270");
      if (at != std::string::npos && StringMember(line, "text", at, &text)) question = text;
    } else if (line.find("\"event\":\"step\"") != std::string::npos) {
      if (StringMember(line, "text", 0, &text) && text.rfind("click", 0) == 0) shown.push_back("ask: " + question);
    }
  }
  return shown;
}

std::string ExtractionTest::LogText() {
  if (LogStream == nullptr) return {};
  // Without the flush, logBuffer_ and logSize_ would not yet cover the latest lines.
  std::fflush(LogStream);
  return std::string(logBuffer_, logSize_);
}

void ExtractionTest::UseLogFile() {
  if (LogStream != nullptr) std::fclose(LogStream);
  LogStream = nullptr;
}

// Takes the path without its drive: 'C' and "GWQ\a.txt" become drives/C/GWQ/a.txt below the root.
// Going to the host directly keeps the emulation's faults out of the checks.
fs::path ExtractionTest::HostPath(char drive, const std::string& os2Relative) const {
  std::string host = os2Relative;
  for (char& c : host)
    if (c == '\\') c = '/';
  return root_ / "drives" / std::string(1, drive) / host;
}

std::string ExtractionTest::ReadHost(char drive, const std::string& os2Relative) const {
  return ReadWhole(HostPath(drive, os2Relative));
}

bool ExtractionTest::ExistsHost(char drive, const std::string& os2Relative) const {
  return fs::exists(HostPath(drive, os2Relative));
}

void ExtractionTest::PutFile(const std::string& os2Path, const std::string& text, std::uint32_t dosTime) {
  FILE* f = crt::fopen(os2Path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << os2Path;
  std::fwrite(text.data(), 1, text.size(), f);
  // The file is closed before its time is set, because a later write would move the last-write
  // time again.
  std::fclose(f);
  FILESTATUS3 status{};
  ASSERT_EQ(DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR);
  // The date is the upper half and the time the lower. 0x5A216000 splits into 0x5A21, which is
  // 2025-01-01, and 0x6000, which is 12:00:00.
  const std::uint16_t date = static_cast<std::uint16_t>(dosTime >> 16);
  const std::uint16_t time = static_cast<std::uint16_t>(dosTime & 0xFFFF);
  std::memcpy(&status.fdateLastWrite, &date, 2);
  std::memcpy(&status.ftimeLastWrite, &time, 2);
  ASSERT_EQ(DosSetPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
}

// Each value has the date in its upper half, like ArchivedTime. If the query fails the result is
// empty, so a comparison with three expected times fails instead of reading zeros.
std::vector<std::uint32_t> ExtractionTest::Times(const std::string& os2Path) const {
  FILESTATUS3 s{};
  if (DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &s, sizeof s) != NO_ERROR) return {};
  auto join = [](const void* d, const void* t) { return (static_cast<std::uint32_t>(Bits16(d)) << 16) | Bits16(t); };
  return {join(&s.fdateCreation, &s.ftimeCreation), join(&s.fdateLastAccess, &s.ftimeLastAccess),
          join(&s.fdateLastWrite, &s.ftimeLastWrite)};
}

}  // namespace extraction_test
