#include "tools/common/archive_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ace/archive_walk.h"
#include "ace/format.h"
#include "ace/reader.h"
#include "ace/report.h"
#include "tools/acepack/safe_path.h"
#include "tools/common/command_line.h"
#include "tools/common/output_file.h"

namespace tools {

using namespace ace::format;

namespace {

void ReportToStandardError(const char* text) { Fail(text); }

// What the walk says about the archive as a whole; ExitOk when every block was read.
int Judge(const ArchiveSpan& span, const ace::WalkSummary& s) {
  if (!s.opened) return Fail(span.what + ": no ACE archive found (no valid main header in the first 64 KiB)");
  if (s.volume != 0) {
    // The stored number counts from 0, people count volumes from 1.
    return Fail(span.what + ": volume " + std::to_string(s.volume + 1) + " of a multi-volume archive (volume number " +
                std::to_string(s.volume) + "); only single archives are supported");
  }
  int rc = ExitOk;
  if (s.error != 0) rc = Fail(span.what + ": stopped by error code " + std::to_string(s.error));
  if (!s.complete && s.error == 0 && !s.stopped)
    rc = Fail(span.what + ": damaged: the block header at offset " + std::to_string(s.stoppedAt) +
              " is cut short or fails its check; later entries were not read");
  if (s.checkFailures > 0)
    rc = Fail(span.what + ": " + std::to_string(s.checkFailures) + " file(s) failed their check");
  return rc;
}

ace::WalkSummary Walk(const ArchiveFile& file, const ArchiveSpan& span, bool decode,
                      const ace::WalkCallbacks& callbacks) {
  return ace::WalkArchive(file.stream(), span.start, span.size, decode, callbacks);
}

// DOS date and time as fields: years from 1980, month, day, hours, minutes, two-second units.
std::tm DosFields(std::uint32_t dos) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(80 + (dos >> 25));
  tm.tm_mon = static_cast<int>(((dos >> 21) & 15) - 1);
  tm.tm_mday = static_cast<int>((dos >> 16) & 31);
  tm.tm_hour = static_cast<int>((dos >> 11) & 31);
  tm.tm_min = static_cast<int>((dos >> 5) & 63);
  tm.tm_sec = static_cast<int>((dos & 31) * 2);
  return tm;
}

std::string DescribeTime(std::uint32_t dos) {
  const std::tm tm = DosFields(dos);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Gives an extracted file its archived time (local time, as OS/2 keeps it).
void StampTime(int fd, std::uint32_t dos) {
  std::tm tm = DosFields(dos);
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return;
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ::futimens(fd, times);
}

std::string DescribeAttributes(std::uint32_t attributes) {
  std::string text = "-----";
  if (attributes & DirectoryAttribute) text[0] = 'd';
  if (attributes & ReadOnly) text[1] = 'r';
  if (attributes & Hidden) text[2] = 'h';
  if (attributes & SystemAttribute) text[3] = 's';
  if (attributes & ArchiveAttribute) text[4] = 'a';
  return text;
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
    if (int failed = WriteAll(fd_, bytes, static_cast<std::size_t>(count))) {
      Fail("write error on " + name_ + ": " + std::strerror(failed));
      Abandon();
      return false;
    }
    return true;
  }
  // The file's bytes are all decoded; it keeps them whether or not they match its check. True
  // when the file is there.
  bool Finish() {
    if (!Create()) return false;
    StampTime(fd_, stamp_);
    const int closed = ::close(fd_);
    const int failed = errno;
    fd_ = -1;
    if (closed != 0) {
      Fail("write error on " + name_ + ": " + std::strerror(failed));
      tree_.RemoveFile(name_);
      refused_ = true;
      return false;
    }
    return true;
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
  bool open() const { return fd_ >= 0; }

 private:
  // Creates the pending file; false when there is none to write to.
  bool Create() {
    if (pending_) {
      pending_ = false;
      std::string problem;
      fd_ = tree_.CreateFile(name_, &problem);
      if (fd_ < 0) {
        Fail(problem);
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

// The bytes of every file the archive holds, from its headers alone.
std::uint64_t UnpackedBytes(const ArchiveFile& file, const ArchiveSpan& span) {
  std::uint64_t total = 0;
  ace::WalkCallbacks callbacks;
  callbacks.file = [&](const AceFileHeader& h, const std::string&) {
    if (!(h.attributes & DirectoryAttribute)) total += h.unpackedSize;
    return false;
  };
  Walk(file, span, false, callbacks);
  return total;
}

// Where package `span` goes when all of them are extracted.
std::string PackageFolder(const ArchiveSpan& span) {
  return span.name.empty() ? "package" + std::to_string(span.package) : span.name;
}

// Two packages that would share a folder, or "".
std::string SharedFolder(const ArchiveFile& file) {
  const auto& spans = file.archives();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    for (std::size_t j = i + 1; j < spans.size(); ++j) {
      const std::string a = PackageFolder(spans[i]), b = PackageFolder(spans[j]);
      if (::strcasecmp(a.c_str(), b.c_str()) == 0) {
        return "packages " + std::to_string(i) + " and " + std::to_string(j) + " would both go into the folder '" + b +
               "'";
      }
    }
  }
  return "";
}

}  // namespace

void SendCodecMessagesToStandardError() { ace::SetErrorReporter(ReportToStandardError); }

int ListArchive(const ArchiveFile& file, const ArchiveSpan& span) {
  std::printf("%10s %10s %-6s %-19s %-5s %-8s %s\n", "size", "packed", "method", "modified", "attr", "check", "name");
  ace::WalkCallbacks callbacks;
  callbacks.file = [](const AceFileHeader& h, const std::string& name) {
    const char* method = h.method == StoredMethod ? "stored" : h.method == Lz77Huffman ? "lz" : "?";
    std::printf("%10u %10u %-6s %-19s %-5s %08x %s%s\n", h.unpackedSize, h.packedSize, method,
                DescribeTime(h.dateTime).c_str(), DescribeAttributes(h.attributes).c_str(), h.fileCheck,
                acepack::Printable(name).c_str(), (h.flags & Encrypted) ? " (encrypted)" : "");
    return false;
  };
  const ace::WalkSummary s = Walk(file, span, false, callbacks);
  if (s.opened && s.volume == 0) std::printf("%d entries\n", s.files);
  return Judge(span, s);
}

int TestArchive(const ArchiveFile& file, const ArchiveSpan& span, bool verbose) {
  std::string current;
  ace::WalkCallbacks callbacks;
  callbacks.file = [&](const AceFileHeader&, const std::string& name) {
    current = name;
    return true;
  };
  callbacks.fileDone = [&](bool ok) {
    if (verbose || !ok) std::printf("%s  %s\n", ok ? "ok    " : "FAILED", acepack::Printable(current).c_str());
  };
  return Judge(span, Walk(file, span, true, callbacks));
}

int ExtractArchive(const ArchiveFile& file, const ArchiveSpan& span, const std::string& destination,
                   const std::string& folder, ProgressLine& progress, ExtractTotals* totals) {
  if (::mkdir(destination.c_str(), 0777) != 0 && errno != EEXIST)
    return Fail("cannot create " + destination + ": " + std::strerror(errno));
  if (progress.active()) progress.Start("extracting " + span.name, UnpackedBytes(file, span));
  acepack::SafeTree tree(destination);
  ExtractedFile out(tree);
  std::string current;
  bool refused = false;
  ace::WalkCallbacks callbacks;
  callbacks.file = [&](const AceFileHeader& h, const std::string& stored) {
    const std::string name = folder.empty() ? stored : folder + "\\" + stored;
    current = name;
    std::string problem;
    if (h.attributes & DirectoryAttribute) {
      if (tree.MakeDirectory(name, &problem)) {
        ++totals->directories;
      } else {
        Fail(problem);
        refused = true;
      }
      return false;
    }
    // A name that cannot be placed is refused before anything is decoded or created.
    if (acepack::SplitEntryName(name, &problem).empty()) {
      Fail(problem);
      refused = true;
      return false;
    }
    out.Begin(name, h.dateTime);
    return true;
  };
  callbacks.data = [&](const std::uint8_t* bytes, int count) {
    progress.Advance(static_cast<std::uint64_t>(count));
    if (!out.Write(bytes, count)) return false;
    if (out.open()) totals->bytes += static_cast<std::uint64_t>(count);
    return true;
  };
  callbacks.fileDone = [&](bool ok) {
    // An error that stopped the decoding (a read error) leaves the file short: it goes. A file
    // decoded to its end stays even when its check fails, and is reported.
    if (ExtractError != ExtractOk) {
      out.Abandon();
      return;
    }
    if (out.Finish()) ++totals->files;
    if (!ok) Fail(acepack::Printable(current) + ": check failed, the extracted file is damaged");
  };
  const ace::WalkSummary s = Walk(file, span, true, callbacks);
  out.Abandon();
  progress.Clear();
  int rc = Judge(span, s);
  if (s.stopped || refused || out.refused()) rc = ExitFailure;
  return rc;
}

int ExtractFile(const ArchiveFile& file, int package, const std::string& destination, ProgressLine& progress,
                ExtractTotals* totals) {
  const auto& spans = file.archives();
  if (package >= 0)
    return ExtractArchive(file, spans.at(static_cast<std::size_t>(package)), destination, "", progress, totals);
  if (!file.installer()) return ExtractArchive(file, spans.front(), destination, "", progress, totals);
  const std::string shared = SharedFolder(file);
  if (!shared.empty())
    return Fail(file.path() + ": " + shared + "; extract them one at a time (mksfx extract --package N)");
  int rc = ExitOk;
  for (const ArchiveSpan& span : spans) {
    if (ExtractArchive(file, span, destination, PackageFolder(span), progress, totals) != ExitOk) rc = ExitFailure;
  }
  return rc;
}

std::string DescribeExtraction(const ArchiveFile& file, int package, const ExtractTotals& totals,
                               const std::string& destination) {
  std::string text = "extracted " + file.path() + ": ";
  if (file.installer()) text += Count(package >= 0 ? 1 : file.archives().size(), "package", "packages") + ", ";
  return text + Count(totals.files, "file", "files") + ", " + DescribeSize(totals.bytes) + " into " + destination;
}

namespace {

void PrintPackageLine(const ArchiveSpan& span) {
  std::printf("package %d %s: %ld file blocks, %u bytes at offset %u\n", span.package,
              acepack::Printable(span.name).c_str(), span.announced, span.size, span.start);
}

}  // namespace

int ListFile(const ArchiveFile& file) {
  if (!file.installer()) return ListArchive(file, file.archives().front());
  int rc = ExitOk;
  for (const ArchiveSpan& span : file.archives()) {
    PrintPackageLine(span);
    if (ListArchive(file, span) != ExitOk) rc = ExitFailure;
  }
  return rc;
}

int TestFile(const ArchiveFile& file, bool verbose) {
  int rc = ExitOk;
  for (const ArchiveSpan& span : file.archives()) {
    if (file.installer() && verbose) PrintPackageLine(span);
    if (TestArchive(file, span, verbose) != ExitOk) rc = ExitFailure;
  }
  return rc;
}

}  // namespace tools
