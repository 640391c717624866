// Installing a product the way users do, against `tar -xzf` of the same files, and the
// installer's peak memory.
//
// For each package size (default 10 and 100 MB, each in about 2000 files) this program writes a
// product tree, packs it with the real mksfx into a self-extracting installer (the product
// package solid, a small support package with the licence and the driver table beside it) and
// a tar.gz of the same files. Then, several rounds each: a fresh system from os2sys, the
// installer run as a process with OS2_SYSTEM and an express answer script, measured from its
// start to its exit (wall time, and the peak resident set from wait4); and tar -xzf into an
// empty directory, measured the same way. Both are checked: every file arrived with every
// byte. The medians of the rounds are compared.
//
//   install_bench [--rounds N] [--files N] [--keep] [MEGABYTES...]
//                                      (default: 5 rounds, 2000 files; 10 100)
//
// --files sets the number of files of every package: many tiny files (--files 5000 2) show what
// each file costs, apart from its bytes.
// --keep leaves the work directory (installers, tar.gz, the last system) and prints its name;
// a failed run always leaves it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/install/measured_process.h"
#include "bench/install/product_tree.h"

namespace fs = std::filesystem;
using install_bench::ProcessOutcome;
using install_bench::RunMeasured;
using install_bench::TreeSize;

namespace {

constexpr int kDefaultFiles = 2000;

const fs::path Bin = GWQ_BIN_DIR;

// Welcome, licence agreed, no update check, express installation into C:\GWQ, start; then
// "Reboot later" and "Finish" on the completion page. The setup command that an express
// installation starts finds no setup.cmd in the product and ends without a word.
const char ExpressAnswers[] =
    "expect 330\nclick 371\n"
    "expect 331\ncheck 361\nclick 371\n"
    "expect 332\nclick 363\nclick 371\n"
    "expect 336\nclick 362\nclick 371\n"
    "expect 339\nclick 371\n"
    "expect 341\nclick 368\nclick 371\n";

const char kDescription[] =
    "[header]\n"
    "title = Benchmark Product\n"
    "version = 1.0\n"
    "caption = Benchmark Product Installation\n"
    "root = C:\\\n"
    "picture_width = 100\n"
    "picture_height = 275\n"
    "\n"
    "[package Support]\n"
    "dir = support\n"
    "solid = no\n"
    "\n"
    "[package Product]\n"
    "dir = product\n"
    "solid = yes\n";

struct Package {
  int megabytes = 0;
  fs::path dir;  // work folder of this size
  fs::path installer, tarball;
  TreeSize tree;
  double packSeconds = 0;
};

struct Rounds {
  std::vector<ProcessOutcome> installer, tar;
};

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

std::string Tail(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

bool Failed(const char* what, const ProcessOutcome& outcome, const fs::path& log) {
  if (outcome.exitCode == 0) return false;
  std::fprintf(stderr, "%s failed (exit %d):\n%s\n", what, outcome.exitCode, Tail(log).c_str());
  return true;
}

bool PreparePackage(const fs::path& work, int megabytes, int files, Package& package) {
  package.megabytes = megabytes;
  package.dir = work / ("package" + std::to_string(megabytes));
  const fs::path product = package.dir / "product", support = package.dir / "support";
  fs::create_directories(product);
  fs::create_directories(support);
  package.tree = install_bench::WriteProductTree(product, files, static_cast<std::uint64_t>(megabytes) << 20);
  if (package.tree.files != files) {
    std::fprintf(stderr, "could not write the product tree below %s\n", product.c_str());
    return false;
  }
  // os2sys's default display adapter is 1234:1111; the licence page shows license.txt.
  if (!WriteText(support / "driver.tab", "0 1234:1111 BENCH.DLL ; emulated VGA\r\n") ||
      !WriteText(support / "license.txt", "Benchmark licence\r\n") ||
      !WriteText(package.dir / "product.ini", kDescription))
    return false;

  const fs::path log = package.dir / "pack.log";
  package.installer = package.dir / "INSTALL.EXE";
  const ProcessOutcome packed = RunMeasured(
      {(Bin / "mksfx").string(), "build", "product.ini", "-o", package.installer.string()}, {}, package.dir, log);
  if (Failed("mksfx build", packed, log)) return false;
  package.packSeconds = packed.seconds;
  package.tarball = package.dir / "product.tar.gz";
  const ProcessOutcome tarred = RunMeasured({"tar", "-czf", package.tarball.string(), "USERDIR"}, {}, product, log);
  return !Failed("tar -czf", tarred, log);
}

bool SameTree(const char* what, const fs::path& dir, const TreeSize& expected) {
  const TreeSize found = install_bench::MeasureTree(dir);
  if (found.files == expected.files && found.bytes == expected.bytes) return true;
  std::fprintf(stderr, "%s left %d files of %llu bytes in %s, not %d of %llu\n", what, found.files,
               static_cast<unsigned long long>(found.bytes), dir.c_str(), expected.files,
               static_cast<unsigned long long>(expected.bytes));
  return false;
}

bool InstallOnce(const Package& package, ProcessOutcome& outcome) {
  const fs::path system = package.dir / "system", log = package.dir / "install.log";
  fs::remove_all(system);
  const ProcessOutcome created =
      RunMeasured({(Bin / "os2sys").string(), "create", system.string()}, {}, package.dir, log);
  if (Failed("os2sys create", created, log)) return false;
  const fs::path answers = package.dir / "express.answers";
  if (!WriteText(answers, ExpressAnswers)) return false;
  ::sync();
  outcome = RunMeasured({package.installer.string()},
                        {{"OS2_SYSTEM", system.string()},
                         {"OS2_DISPLAY", "script:" + answers.string()},
                         {"OS2_TRANSCRIPT", ""},
                         {"OS2_SHOTS", ""}},
                        package.dir, log);
  if (Failed("the installer", outcome, log)) return false;
  return SameTree("the installer", system / "drives" / "C" / "GWQ", package.tree);
}

bool UntarOnce(const Package& package, ProcessOutcome& outcome) {
  const fs::path target = package.dir / "untar", log = package.dir / "untar.log";
  fs::remove_all(target);
  fs::create_directories(target);
  ::sync();
  outcome = RunMeasured({"tar", "-xzf", package.tarball.string()}, {}, target, log);
  if (Failed("tar -xzf", outcome, log)) return false;
  return SameTree("tar -xzf", target / "USERDIR", package.tree);
}

// Installer and tar take turns at going first. Each starts with no dirty pages left by the
// runs before it (written files, removed trees): the kernel's write-back of 100 MB would
// otherwise slow down whichever runs next.
bool Measure(const Package& package, int rounds, Rounds& measured) {
  for (int r = 0; r < rounds; ++r) {
    ProcessOutcome installed, untarred;
    const bool ok = r % 2 == 0 ? InstallOnce(package, installed) && UntarOnce(package, untarred)
                               : UntarOnce(package, untarred) && InstallOnce(package, installed);
    if (!ok) return false;
    measured.installer.push_back(installed);
    measured.tar.push_back(untarred);
    std::printf("  %3d MB round %d: installer %.3f s (processor %.3f s, peak %.1f MB), tar -xzf %.3f s (%.3f s)\n",
                package.megabytes, r + 1, installed.seconds, installed.cpuSeconds, installed.peakKib / 1024.0,
                untarred.seconds, untarred.cpuSeconds);
    std::fflush(stdout);
  }
  fs::remove_all(package.dir / "untar");
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MedianSeconds(const std::vector<ProcessOutcome>& outcomes, double ProcessOutcome::*field) {
  std::vector<double> values;
  for (const ProcessOutcome& o : outcomes) values.push_back(o.*field);
  return Median(values);
}

// The ratio of each round: installer and tar ran one right after the other, under about the
// same load.
std::string RoundRatios(const Rounds& rounds) {
  std::string text;
  for (std::size_t i = 0; i < rounds.installer.size(); ++i) {
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, " %.2f", rounds.installer[i].seconds / rounds.tar[i].seconds);
    text += ratio;
  }
  return text;
}

long PeakKib(const std::vector<ProcessOutcome>& outcomes) {
  long peak = 0;
  for (const ProcessOutcome& o : outcomes) peak = std::max(peak, o.peakKib);
  return peak;
}

double Megabytes(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::string Load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}

void PrintTable(const std::vector<Package>& packages, const std::vector<Rounds>& rounds) {
  std::printf(
      "\n                               wall time              processor time\n"
      "package  files  INSTALL.EXE  tar.gz    installer  tar -xzf  ratio  installer  tar -xzf  "
      "installer peak RSS\n");
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const Package& p = packages[i];
    const Rounds& r = rounds[i];
    const double installer = MedianSeconds(r.installer, &ProcessOutcome::seconds);
    const double tar = MedianSeconds(r.tar, &ProcessOutcome::seconds);
    std::printf("%4d MB  %5d  %8.1f MB  %5.1f MB  %7.3f s  %6.3f s  %4.2fx  %7.3f s  %6.3f s  %6.1f MB\n", p.megabytes,
                p.tree.files, Megabytes(fs::file_size(p.installer)), Megabytes(fs::file_size(p.tarball)), installer,
                tar, installer / tar, MedianSeconds(r.installer, &ProcessOutcome::cpuSeconds),
                MedianSeconds(r.tar, &ProcessOutcome::cpuSeconds), PeakKib(r.installer) / 1024.0);
  }
  std::printf(
      "(medians of %zu rounds; ratio: installer over tar -xzf, of the medians; peak RSS: the\n"
      " largest ru_maxrss of the rounds; this program's own peak, %.1f MB, is a floor under\n"
      " every measured peak)\n",
      rounds.empty() ? std::size_t{0} : rounds[0].installer.size(), install_bench::PeakResidentKib() / 1024.0);
  for (std::size_t i = 0; i < packages.size(); ++i)
    std::printf("%4d MB: wall-time ratio of each round:%s\n", packages[i].megabytes, RoundRatios(rounds[i]).c_str());
}

// The targets: the largest package in at most 1.5 times tar's wall time; the installer's peak
// the same for every size (taken as within 10 % of the smallest) and under 32 MB.
void PrintTargets(const std::vector<Package>& packages, const std::vector<Rounds>& rounds) {
  if (packages.empty()) return;
  const Rounds& largest = rounds.back();
  const double ratio =
      MedianSeconds(largest.installer, &ProcessOutcome::seconds) / MedianSeconds(largest.tar, &ProcessOutcome::seconds);
  long low = PeakKib(rounds.front().installer), high = low;
  for (const Rounds& r : rounds) {
    low = std::min(low, PeakKib(r.installer));
    high = std::max(high, PeakKib(r.installer));
  }
  std::printf(
      "targets: %d MB at most 1.5x tar -xzf: %s (%.2fx); peak RSS the same for every size and under"
      " 32 MB: %s (%.1f to %.1f MB)\n",
      packages.back().megabytes, ratio <= 1.5 ? "met" : "MISSED", ratio,
      high <= low * 1.1 && high < 32 * 1024 ? "met" : "MISSED", low / 1024.0, high / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int files = kDefaultFiles;
  bool keep = false;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--files" && i + 1 < argc) {
      files = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      keep = true;
    } else if (std::atoi(arg.c_str()) > 0) {
      sizes.push_back(std::atoi(arg.c_str()));
    } else {
      std::fprintf(stderr, "usage: install_bench [--rounds N] [--files N] [--keep] [MEGABYTES...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {10, 100};
  char pattern[] = "/tmp/gwq-install-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;

  std::printf("load average at the start: %s\n", Load().c_str());
  std::vector<Package> packages;
  std::vector<Rounds> measured;
  int status = 0;
  for (int mb : sizes) {
    Package package;
    Rounds r;
    if (!PreparePackage(work, mb, files, package) || !Measure(package, rounds, r)) {
      status = 1;
      break;
    }
    std::printf("  %3d MB packed by mksfx in %.1f s\n", mb, package.packSeconds);
    packages.push_back(package);
    measured.push_back(r);
  }
  PrintTable(packages, measured);
  PrintTargets(packages, measured);
  std::printf("load average at the end: %s\n", Load().c_str());
  if (keep || status != 0) {
    std::printf("work directory: %s\n", work.c_str());
  } else {
    fs::remove_all(work);
  }
  return status;
}
