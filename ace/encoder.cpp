#include "ace/encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "ace/archive_sink.h"
#include "ace/archive_writer.h"
#include "ace/format.h"
#include "ace/lz_encoder.h"

namespace ace {

using namespace ace::format;

namespace {

void CollectBelow(const std::filesystem::path& dir, const std::string& prefix, std::vector<ArchiveEntry>& entries,
                  std::string* error, bool& ok) {
  std::vector<std::filesystem::directory_entry> children;
  std::error_code ec;
  for (const auto& child : std::filesystem::directory_iterator(dir, ec)) children.push_back(child);
  if (ec) {
    *error = "cannot list " + dir.string() + ": " + ec.message();
    ok = false;
    return;
  }
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& child : children) {
    std::string leaf = child.path().filename().string();
    if (leaf.find('\\') != std::string::npos) {
      *error = "a backslash in a file name cannot be archived: " + child.path().string();
      ok = false;
      return;
    }
    struct stat st {};
    if (::stat(child.path().c_str(), &st) != 0) continue;
    ArchiveEntry entry;
    entry.name = prefix + leaf;
    entry.dosTime = DosDateTime(st.st_mtime);
    entry.attributes = S_ISDIR(st.st_mode) ? DirectoryAttribute : ArchiveAttribute;
    if (!(st.st_mode & S_IWUSR)) entry.attributes |= ReadOnly;
    if (S_ISDIR(st.st_mode)) {
      entries.push_back(entry);
      CollectBelow(child.path(), entry.name + "\\", entries, error, ok);
      if (!ok) return;
    } else if (S_ISREG(st.st_mode)) {
      entry.hostPath = child.path().string();
      entries.push_back(std::move(entry));
    }
  }
}

}  // namespace

int DefaultJobs() {
  return std::min(MemoryBoundedJobs, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

namespace {

int JobsOf(int jobs) { return jobs > 0 ? jobs : DefaultJobs(); }

bool WriteOne(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, encoding::ArchiveSink& sink,
              std::string* error) {
  std::vector<encoding::ArchiveTarget> targets{{&entries, &options, &sink, {}}};
  if (encoding::WriteArchivesTo(targets, JobsOf(options.jobs))) return true;
  if (error) *error = targets[0].error;
  return false;
}

// The descriptor's current offset, and the file cut off behind the archive.
bool StartAt(int fd, std::uint64_t* start, std::string* error) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(fd, at) != 0) {
    if (error) *error = std::string("cannot write the archive: ") + std::strerror(errno);
    return false;
  }
  *start = static_cast<std::uint64_t>(at);
  return true;
}

bool EndAt(int fd, std::uint64_t end, std::string* error) {
  if (::lseek(fd, static_cast<off_t>(end), SEEK_SET) >= 0) return true;
  if (error) *error = std::string("cannot write the archive: ") + std::strerror(errno);
  return false;
}

}  // namespace

bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                  std::vector<std::uint8_t>& out, std::string* error) {
  encoding::VectorSink sink(out);
  return WriteOne(entries, options, sink, error);
}

bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, int fd,
                  std::string* error) {
  std::uint64_t start = 0;
  if (!StartAt(fd, &start, error)) return false;
  encoding::FileSink sink(fd, start);
  return WriteOne(entries, options, sink, error) && EndAt(fd, start + sink.Size(), error);
}

bool WriteArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, std::FILE* out,
                  std::string* error) {
  if (std::fflush(out) != 0) {
    if (error) *error = std::string("cannot write the archive: ") + std::strerror(errno);
    return false;
  }
  const int fd = ::fileno(out);
  const off_t at = ::ftello(out);
  if (fd < 0 || at < 0 || ::lseek(fd, at, SEEK_SET) < 0) {
    if (error) *error = "cannot write the archive: the stream cannot be written at any offset";
    return false;
  }
  if (!WriteArchive(entries, options, fd, error)) return false;
  return ::fseeko(out, 0, SEEK_END) == 0;
}

bool WriteArchives(std::vector<ArchiveJob>& archives, int jobs) {
  std::vector<std::unique_ptr<encoding::FileSink>> sinks;
  std::vector<encoding::ArchiveTarget> targets;
  std::vector<std::uint64_t> starts;
  for (ArchiveJob& job : archives) {
    std::uint64_t start = 0;
    if (!StartAt(job.fd, &start, &job.error)) return false;
    starts.push_back(start);
    sinks.push_back(std::make_unique<encoding::FileSink>(job.fd, start));
    targets.push_back({job.entries, &job.options, sinks.back().get(), {}});
  }
  const bool ok = encoding::WriteArchivesTo(targets, JobsOf(jobs));
  for (std::size_t i = 0; i < archives.size(); ++i) {
    archives[i].error = targets[i].error;
    if (ok && !EndAt(archives[i].fd, starts[i] + sinks[i]->Size(), &archives[i].error)) return false;
  }
  return ok;
}

bool CollectEntries(const std::string& hostDir, std::vector<ArchiveEntry>& entries, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::error_code ec;
  if (!std::filesystem::is_directory(hostDir, ec)) {
    *error = "not a directory: " + hostDir;
    return false;
  }
  bool ok = true;
  CollectBelow(hostDir, "", entries, error, ok);
  return ok;
}

std::uint32_t DosDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(tm.tm_mon + 1) << 21 |
         static_cast<std::uint32_t>(tm.tm_mday) << 16 | static_cast<std::uint32_t>(tm.tm_hour) << 11 |
         static_cast<std::uint32_t>(tm.tm_min) << 5 | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

std::vector<std::uint8_t> CompressData(const std::uint8_t* data, std::size_t size, int level) {
  encoding::LzEncoder encoder(level);
  std::vector<std::uint8_t> packed;
  encoder.BeginFile();
  encoder.Feed(data, size);
  encoder.EndFile();
  encoder.TakeOutput(packed);
  return packed;
}

}  // namespace ace
