// acepack: create, extract, list and test ACE 1.0 archives with the installer's own reader and
// decoder and our encoder. An installer built by mksfx is read as its packages, found the way
// the installer finds them (tools/common/archive_source.h). Extraction writes only below DESTDIR.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ace/encoder.h"
#include "ace/format.h"
#include "tools/common/archive_ops.h"
#include "tools/common/archive_source.h"
#include "tools/common/command_line.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"

namespace {

// Turns the command line into one archive operation and its exit code. main answers help and
// version first, then passes the whole argument list, command word included, to ParseCreate for a
// or to ParseRead for x, l and t, which is why both read options from index 1. ParseCreate fills a
// CreateRequest and hands it to Create, which collects the entries, writes them and puts the
// result in place; ParseRead opens the archive and leaves the work to tools/common. A wrong
// command line is turned down before any file is opened.
constexpr char Usage[] =
    "usage: acepack a [--solid] [--store] [--level N] [--jobs N] [-q] ARCHIVE DIR   create ARCHIVE from DIR\n"
    "       acepack x [-q] ARCHIVE DESTDIR                               extract everything\n"
    "       acepack l ARCHIVE                                            list the entries\n"
    "       acepack t [-q] ARCHIVE                                       test every file's check\n"
    "       acepack --help | -h | --version\n"
    "\n"
    "  --solid      every file may refer back into the files before it (smaller, read in order)\n"
    "  --store      no compression (method 0)\n"
    "  --level N    1 fastest .. 5 smallest, default 3\n"
    "  --jobs N     encoders at work at once, default one per core up to 3 (the archive is the\n"
    "               same; each more costs about 10 MB of memory)\n"
    "  -q           quiet: no summary, no progress line, t lists only the files that fail\n"
    "\n"
    "ARCHIVE may sit behind other bytes (its main header is found in the first 64 KiB). An\n"
    "installer made by mksfx is read as its packages, found the way the installer finds them: x\n"
    "puts each into DESTDIR/<package name>/, l and t show each with its index and name.\n"
    "Nothing is written outside DESTDIR. A progress line shows on stderr, when it is a terminal,\n"
    "while a large archive is written or extracted.\n"
    "\n"
    "exit codes: 0 done; 1 failed (unreadable or damaged archive, a file failing its check, a\n"
    "refused name, a write error); 2 wrong command line (nothing done)\n";

// More encoders than this would only wait on each other and the disk.
constexpr unsigned long MostJobs = 256;

// Filled by ParseCreate and read by Create; archive and dir are set only once the operand count
// has been checked.
struct CreateRequest {
  ace::ArchiveOptions options;
  bool quiet = false;
  std::string archive, dir;
};

int Create(const CreateRequest& request) {
  std::vector<ace::ArchiveEntry> entries;
  std::string error;
  // The directory is read before the output is opened, so the file being written cannot turn up
  // among its own entries when ARCHIVE lies inside DIR.
  if (!ace::CollectEntries(request.dir, entries, &error)) return tools::Fail(error);
  // The archive takes its name only once written whole: a failure leaves an archive that was
  // there before as it was.
  tools::ReplacementFile file(request.archive);
  if (!file.Open(&error)) return tools::Fail(error);
  tools::ProgressLine progress(!request.quiet);
  // The encoders write their parts side by side and fill headers in behind them, so the line
  // names the work rather than follow it.
  std::uint64_t inputBytes = 0;
  // The total serves only the progress line. An entry without a hostPath carries its contents in
  // bytes; the others are measured on disk.
  for (const ace::ArchiveEntry& e : entries) {
    if (e.hostPath.empty()) {
      inputBytes += e.bytes.size();
      continue;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(e.hostPath, ec);
    // On failure file_size returns the largest uintmax_t, and adding that would wrap the total:
    // 100 would become 99. Such an entry counts as nothing instead.
    if (!ec) inputBytes += size;
  }
  progress.Show("writing " + request.archive, inputBytes);
  const bool ok = ace::WriteArchive(entries, request.options, file.fd(), &error);
  // Cleared before the error or the summary is printed, so that neither lands on the progress
  // line.
  progress.Clear();
  // Commit is not reached when writing failed; in both cases the reason is in error.
  if (!ok || !file.Commit(tools::NewFileMode(), &error)) return tools::Fail(error);
  if (!request.quiet) {
    std::size_t files = 0;
    for (const ace::ArchiveEntry& e : entries) files += (e.attributes & ace::format::DirectoryAttribute) ? 0 : 1;
    // The size is read back through the archive's final name, so this has to follow Commit.
    struct stat st {};
    ::stat(request.archive.c_str(), &st);
    std::printf("wrote %s: %s, %s\n", request.archive.c_str(), tools::Count(files, "file", "files").c_str(),
                tools::DescribeSize(static_cast<std::uint64_t>(st.st_size)).c_str());
  }
  return tools::ExitOk;
}

// Options and operands may be mixed in any order, and a repeated --level or --jobs keeps its last
// value.
int ParseCreate(const std::vector<std::string>& args) {
  CreateRequest request;
  request.options.jobs = 0;  // the encoder's default: one per core, up to three
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const tools::OptionValue level = tools::TakeOptionValue(args, &i, "--level");
    if (level.matched) {
      const auto n = tools::ParseDecimal(level.value, ace::BestLevel);
      // ParseDecimal is given the upper bound only, so the lower one is tested here and --level 0
      // is refused. The order matters: *n may be read only after !n has been ruled out.
      if (level.missing || !n || *n < ace::FastestLevel)
        return tools::UsageError("level must be " + std::to_string(ace::FastestLevel) + " to " +
                                 std::to_string(ace::BestLevel));
      request.options.level = static_cast<int>(*n);
    } else if (const tools::OptionValue jobs = tools::TakeOptionValue(args, &i, "--jobs"); jobs.matched) {
      const auto n = tools::ParseDecimal(jobs.value, MostJobs);
      if (jobs.missing || !n || *n < 1) return tools::UsageError("--jobs must be 1 to " + std::to_string(MostJobs));
      request.options.jobs = static_cast<int>(*n);
    } else if (arg == "--solid") {
      request.options.solid = true;
    } else if (arg == "--store") {
      request.options.store = true;
    } else if (arg == "-q") {
      request.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is taken as an operand, but anything longer that starts with a dash ends up
      // here, so a directory called -old has to be given as ./-old.
      return tools::UsageError("unknown option " + arg);
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty()) return tools::UsageError("missing ARCHIVE");
  if (operands.size() == 1) return tools::UsageError("missing DIR");
  // With none and one ruled out above, more than two operands means that operands[2] exists.
  if (operands.size() > 2) return tools::UsageError("unexpected argument " + operands[2]);
  request.archive = operands[0];
  request.dir = operands[1];
  return Create(request);
}

// x, l, t: options, then ARCHIVE and, for x, DESTDIR.
int ParseRead(const std::vector<std::string>& args) {
  // main calls this only with x, l or t in args[0], so the command needs no check here.
  const std::string& command = args[0];
  const bool extract = command == "x";
  bool quiet = false;
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // With l, -q falls through to the next branch and is reported as an unknown option.
    if (arg == "-q" && command != "l") {
      quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return tools::UsageError("unknown option " + arg);
    } else {
      operands.push_back(arg);
    }
  }
  const std::size_t wanted = extract ? 2 : 1;
  if (operands.empty()) return tools::UsageError("missing ARCHIVE");
  // Only x can fail this test: l and t want one operand, and an empty list has already been turned
  // down.
  if (operands.size() < wanted) return tools::UsageError("missing DESTDIR");
  if (operands.size() > wanted) return tools::UsageError("unexpected argument " + operands[wanted]);

  tools::ArchiveFile file;
  std::string error;
  if (!file.Open(operands[0], &error)) return tools::Fail(error);
  if (command == "l") return tools::ListFile(file);
  // Once l and t have returned, only x is left, so operands[1] below is there.
  if (command == "t") return tools::TestFile(file, !quiet);
  tools::ProgressLine progress(!quiet);
  tools::ExtractTotals totals;
  // The -1 selects no single package: a plain archive goes straight into DESTDIR, and each package
  // of an installer into a folder of its own.
  const int rc = tools::ExtractFile(file, -1, operands[1], progress, &totals);
  // After a failure the summary is left out even if some files were extracted; the messages
  // already shown and the exit code tell the result.
  if (rc == tools::ExitOk && !quiet)
    std::printf("%s\n", tools::DescribeExtraction(file, -1, totals, operands[1]).c_str());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Set first, because the messages from here on, the codec's included, are shown in the tool's
  // name.
  tools::SetToolName("acepack");
  tools::SendCodecMessagesToStandardError();
  tools::FailWritesPastTheFileSizeLimit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Asked before the check for an empty command line, so that help and version need no command; a
  // value returned here is the exit code.
  if (auto answered = tools::AnswerHelpOrVersion(Usage, args)) return *answered;
  if (args.empty()) return tools::UsageError("missing command (a, x, l or t)");
  const std::string& command = args[0];
  if (command == "a") return ParseCreate(args);
  if (command == "x" || command == "l" || command == "t") return ParseRead(args);
  return tools::UsageError("unknown command " + command);
}
