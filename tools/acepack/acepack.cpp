// acepack: create, extract, list and test ACE 1.0 archives with the installer's own reader and
// decoder and our encoder.
//
//   acepack a [--solid] [--store] [--level N] ARCHIVE DIR
//   acepack x ARCHIVE DESTDIR
//   acepack l ARCHIVE
//   acepack t ARCHIVE
//
// An archive may sit behind other bytes: its main header is found by its signature within the
// first 64 KiB, as the installer finds it. Extraction writes only below DESTDIR.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ace/archive_walk.h"
#include "ace/encoder.h"
#include "ace/format.h"
#include "ace/reader.h"
#include "ace/report.h"
#include "tools/acepack/safe_path.h"
#include "tools/common/output_file.h"

using namespace ace::format;

namespace {

// The reader's and decoder's messages go to stderr.
void ReportToStandardError(const char* text) {
  std::fputs("acepack: ", stderr);
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

int Usage() {
  std::fputs(
      "usage: acepack a [--solid] [--store] [--level N] ARCHIVE DIR   create ARCHIVE from DIR\n"
      "       acepack x ARCHIVE DESTDIR                               extract everything\n"
      "       acepack l ARCHIVE                                       list the entries\n"
      "       acepack t ARCHIVE                                       test every file's check\n"
      "levels: 1 fastest .. 5 smallest, default 3\n"
      "a --jobs N: encoders at work at once, default one per core (the archive is the same)\n",
      stderr);
  return ExitUsage;
}

int Fail(const char* format, const std::string& detail) {
  std::fputs("acepack: ", stderr);
  std::fprintf(stderr, format, detail.c_str());
  std::fputc('\n', stderr);
  return ExitFailure;
}

int Create(int argc, char** argv) {
  ace::ArchiveOptions options;
  options.jobs = 0;  // one encoder per core
  std::vector<std::string> operands;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--solid") {
      options.solid = true;
    } else if (arg == "--store") {
      options.store = true;
    } else if (arg == "--level" && i + 1 < argc) {
      options.level = std::atoi(argv[++i]);
      if (options.level < ace::FastestLevel || options.level > ace::BestLevel) return Usage();
    } else if (arg == "--jobs" && i + 1 < argc) {
      options.jobs = std::atoi(argv[++i]);
      if (options.jobs < 1) return Usage();
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.size() != 2) return Usage();
  std::vector<ace::ArchiveEntry> entries;
  std::string error;
  if (!ace::CollectEntries(operands[1], entries, &error)) return Fail("%s", error);
  // The archive takes its name only once written whole: a failure leaves an archive that was
  // there before as it was.
  tools::ReplacementFile file(operands[0]);
  if (!file.Open(&error)) return Fail("%s", error);
  std::FILE* out = ::fdopen(::dup(file.fd()), "wb");
  if (!out) return Fail("cannot create %s", operands[0] + ": " + std::strerror(errno));
  bool ok = ace::WriteArchive(entries, options, out, &error);
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    error = std::string("cannot write the archive: ") + std::strerror(errno);
  }
  if (!ok || !file.Commit(tools::NewFileMode(), &error)) return Fail("%s", error);
  return ExitOk;
}

struct OpenedArchive {
  std::FILE* stream = nullptr;
  std::uint32_t size = 0;
  ~OpenedArchive() {
    if (stream) std::fclose(stream);
  }
};

bool Open(const std::string& path, OpenedArchive& archive) {
  archive.stream = std::fopen(path.c_str(), "rb");
  if (!archive.stream) {
    Fail("cannot open %s", path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fileno(archive.stream), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xFFFFFFFFll) {
    Fail("%s: not a regular file of less than 4 GiB", path);
    return false;
  }
  archive.size = static_cast<std::uint32_t>(st.st_size);
  return true;
}

// What the walk says about the archive as a whole; 0 when every block was read.
int Judge(const std::string& path, const ace::WalkSummary& s) {
  if (!s.opened) return Fail("%s: no ACE archive found (no valid main header in the first 64 KiB)", path);
  int rc = ExitOk;
  if (s.error != 0) rc = Fail("%s", path + ": stopped by error code " + std::to_string(s.error));
  if (!s.complete && s.error == 0 && !s.stopped)
    rc = Fail("%s", path + ": damaged: the block header at offset " + std::to_string(s.stoppedAt) +
                        " is cut short or fails its check; later entries were not read");
  if (s.checkFailures > 0)
    rc = Fail("%s", path + ": " + std::to_string(s.checkFailures) + " file(s) failed their check");
  return rc;
}

std::string DescribeTime(std::uint32_t dos) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (dos >> 25), (dos >> 21) & 15,
                (dos >> 16) & 31, (dos >> 11) & 31, (dos >> 5) & 63, (dos & 31) * 2);
  return text;
}

// Gives an extracted file its archived time (local time, as OS/2 keeps it).
void StampTime(int fd, std::uint32_t dos) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(80 + (dos >> 25));
  tm.tm_mon = static_cast<int>(((dos >> 21) & 15) - 1);
  tm.tm_mday = static_cast<int>((dos >> 16) & 31);
  tm.tm_hour = static_cast<int>((dos >> 11) & 31);
  tm.tm_min = static_cast<int>((dos >> 5) & 63);
  tm.tm_sec = static_cast<int>((dos & 31) * 2);
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return;
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ::futimens(fd, times);
}

int List(const std::string& path) {
  OpenedArchive archive;
  if (!Open(path, archive)) return ExitFailure;
  std::printf("%10s %10s %-6s %-19s %-5s %-8s %s\n", "size", "packed", "method", "modified", "attr", "check", "name");
  ace::WalkCallbacks callbacks;
  callbacks.file = [](const AceFileHeader& h, const std::string& name) {
    char attr[6] = "-----";
    if (h.attributes & DirectoryAttribute) attr[0] = 'd';
    if (h.attributes & ReadOnly) attr[1] = 'r';
    if (h.attributes & Hidden) attr[2] = 'h';
    if (h.attributes & SystemAttribute) attr[3] = 's';
    if (h.attributes & ArchiveAttribute) attr[4] = 'a';
    const char* method = h.method == StoredMethod ? "stored" : h.method == Lz77Huffman ? "lz" : "?";
    std::printf("%10u %10u %-6s %-19s %-5s %08x %s%s\n", h.unpackedSize, h.packedSize, method,
                DescribeTime(h.dateTime).c_str(), attr, h.fileCheck, name.c_str(),
                (h.flags & Encrypted) ? " (encrypted)" : "");
    return false;
  };
  ace::WalkSummary s = ace::WalkArchive(archive.stream, 0, archive.size, false, callbacks);
  if (s.opened) std::printf("%d entries\n", s.files);
  return Judge(path, s);
}

int Test(const std::string& path) {
  OpenedArchive archive;
  if (!Open(path, archive)) return ExitFailure;
  std::string current;
  ace::WalkCallbacks callbacks;
  callbacks.file = [&](const AceFileHeader&, const std::string& name) {
    current = name;
    return true;
  };
  callbacks.fileDone = [&](bool ok) { std::printf("%s  %s\n", ok ? "ok    " : "FAILED", current.c_str()); };
  ace::WalkSummary s = ace::WalkArchive(archive.stream, 0, archive.size, true, callbacks);
  return Judge(path, s);
}

// The file being extracted. It is created at its first decoded bytes (or, for an empty file,
// when its check is known), so an entry the decoder refuses (encrypted, an unknown method, a
// dictionary too large) leaves no empty file behind, and a file that cannot be written whole is
// removed again.
class ExtractedFile {
 public:
  explicit ExtractedFile(acepack::SafeTree& tree) : tree_(tree) {}
  ~ExtractedFile() { Abandon(); }

  void Begin(const std::string& name, std::uint32_t stamp) {
    name_ = name;
    stamp_ = stamp;
    pending_ = true;
  }
  // False when the bytes cannot be written; the message has been shown.
  bool Write(const std::uint8_t* bytes, int count) {
    if (!Create()) return true;  // refused: the walk goes on, the bytes go nowhere
    if (int failed = tools::WriteAll(fd_, bytes, static_cast<std::size_t>(count))) {
      Fail("%s", "write error on " + name_ + ": " + std::strerror(failed));
      Abandon();
      return false;
    }
    return true;
  }
  // The file's bytes are all decoded; it keeps them whether or not they match its check.
  void Finish() {
    if (!Create()) return;
    StampTime(fd_, stamp_);
    const int closed = ::close(fd_);
    const int failed = errno;
    fd_ = -1;
    if (closed != 0) {
      Fail("%s", "write error on " + name_ + ": " + std::strerror(failed));
      tree_.RemoveFile(name_);
      refused_ = true;
    }
  }
  // The walk stopped inside the file: what was written of it goes.
  void Abandon() {
    pending_ = false;
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    tree_.RemoveFile(name_);
  }
  bool refused() const { return refused_; }

 private:
  // Creates the pending file; false when there is none to write to.
  bool Create() {
    if (pending_) {
      pending_ = false;
      std::string problem;
      fd_ = tree_.CreateFile(name_, &problem);
      if (fd_ < 0) {
        Fail("%s", problem);
        refused_ = true;
      }
    }
    return fd_ >= 0;
  }

  acepack::SafeTree& tree_;
  std::string name_;
  std::uint32_t stamp_ = 0;
  bool pending_ = false;
  int fd_ = -1;
  bool refused_ = false;
};

int Extract(const std::string& path, const std::string& destination) {
  OpenedArchive archive;
  if (!Open(path, archive)) return ExitFailure;
  if (::mkdir(destination.c_str(), 0777) != 0 && errno != EEXIST)
    return Fail("cannot create %s", destination + ": " + std::strerror(errno));
  acepack::SafeTree tree(destination);
  ExtractedFile file(tree);
  std::string current;
  bool refused = false;
  ace::WalkCallbacks callbacks;
  callbacks.file = [&](const AceFileHeader& h, const std::string& name) {
    current = name;
    std::string problem;
    if (h.attributes & DirectoryAttribute) {
      if (!tree.MakeDirectory(name, &problem)) {
        Fail("%s", problem);
        refused = true;
      }
      return false;
    }
    // A name that cannot be placed is refused before anything is decoded or created.
    if (acepack::SplitEntryName(name, &problem).empty()) {
      Fail("%s", problem);
      refused = true;
      return false;
    }
    file.Begin(name, h.dateTime);
    return true;
  };
  callbacks.data = [&](const std::uint8_t* bytes, int count) { return file.Write(bytes, count); };
  callbacks.fileDone = [&](bool ok) {
    // An error that stopped the decoding (a read error) leaves the file short: it goes. A file
    // decoded to its end stays even when its check fails, and is reported.
    if (ExtractError != ExtractOk) {
      file.Abandon();
      return;
    }
    file.Finish();
    if (!ok) Fail("%s", current + ": check failed, the extracted file is damaged");
  };
  ace::WalkSummary s = ace::WalkArchive(archive.stream, 0, archive.size, true, callbacks);
  file.Abandon();
  int rc = Judge(path, s);
  if (s.stopped || refused || file.refused()) rc = ExitFailure;
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  ace::SetErrorReporter(ReportToStandardError);
  tools::FailWritesPastTheFileSizeLimit();
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "a") return Create(argc - 2, argv + 2);
  if (command == "x" && argc == 4) return Extract(argv[2], argv[3]);
  if (command == "l" && argc == 3) return List(argv[2]);
  if (command == "t" && argc == 3) return Test(argv[2]);
  return Usage();
}
