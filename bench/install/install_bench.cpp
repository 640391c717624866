// Installing a product the way users do, against `tar -xzf` of the same files, and the
// installer's peak memory.
//
// For each tree this program writes the product (or copies it), packs it with the real mksfx
// into a self-extracting installer (the product package solid, a small support package with
// the licence and the driver table beside it) and a tar.gz of the same files. Then, several
// rounds each: a fresh system from os2sys, the installer run as a process with OS2_SYSTEM and
// an express answer script, measured from its start to its exit (wall time, and the peak
// resident set from wait4); and tar -xzf into an empty directory, measured the same way. Both
// are checked: every file arrived with every byte. The medians of the rounds are compared.
//
//   install_bench [--rounds N] [--keep] [--huge] [--bin DIR] [TREE...]
//
// Trees: synthetic (100 MB in 2000 generated files), real (100 MB of this machine's
// /usr/bin, /usr/include and /usr/share/doc), tiny1000, tiny5000, tiny20000, tiny200000
// (generated files of about 340 bytes), or a number: that many megabytes in 2000 generated
// files. Default: synthetic real tiny1000 tiny5000 tiny20000; --huge adds tiny200000 (a long
// run). --bin runs the installer, mksfx and os2sys of another build (a comparison before and
// after a change). --keep leaves the work directory (installers, tar.gz, the last system) and
// prints its name; a failed run always leaves it.
#include <stdlib.h>
#include <sys/wait.h>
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

constexpr int SyntheticFiles = 2000;
constexpr int SyntheticMegabytes = 100;
constexpr int RealMegabytes = 100;
constexpr std::uint64_t RealLargestFile = 1 << 20;
// The tiny files average 340 bytes (6.8 MB in 20,000 files).
constexpr std::uint64_t TinyFileBytes = 340;

fs::path Bin = GWQ_BIN_DIR;

enum class TreeKind { Synthetic, Real, Tiny };

struct TreeChoice {
  std::string name;  // as printed
  TreeKind kind = TreeKind::Synthetic;
  int files = 0;      // generated trees
  int megabytes = 0;  // synthetic and real trees
};

bool ParseTree(const std::string& arg, TreeChoice& tree) {
  if (arg == "synthetic") {
    tree = {"synthetic", TreeKind::Synthetic, SyntheticFiles, SyntheticMegabytes};
  } else if (arg == "real") {
    tree = {"real", TreeKind::Real, 0, RealMegabytes};
  } else if (arg.rfind("tiny", 0) == 0 && std::atoi(arg.c_str() + 4) > 0) {
    tree = {arg, TreeKind::Tiny, std::atoi(arg.c_str() + 4), 0};
  } else if (std::atoi(arg.c_str()) > 0) {
    const int mb = std::atoi(arg.c_str());
    tree = {std::to_string(mb) + " MB", TreeKind::Synthetic, SyntheticFiles, mb};
  } else {
    return false;
  }
  return true;
}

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
  TreeChoice choice;
  fs::path dir;  // work folder of this tree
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

TreeSize WriteTree(const TreeChoice& choice, const fs::path& product) {
  switch (choice.kind) {
    case TreeKind::Synthetic:
      return install_bench::WriteProductTree(product, choice.files, static_cast<std::uint64_t>(choice.megabytes) << 20);
    case TreeKind::Tiny:
      return install_bench::WriteProductTree(product, choice.files,
                                             static_cast<std::uint64_t>(choice.files) * TinyFileBytes,
                                             install_bench::Layout::Grouped);
    default:
      return install_bench::CopyRealTree(
          product, {{"/usr/bin", "bin", 0.25}, {"/usr/include", "include", 0.45}, {"/usr/share/doc", "doc", 0.30}},
          static_cast<std::uint64_t>(choice.megabytes) << 20, RealLargestFile);
  }
}

// Writes the tree in a child process: the file list of a large tree would otherwise raise this
// process's peak, which every measured process inherits (see measured_process.h).
TreeSize WriteTreeApart(const TreeChoice& choice, const fs::path& product) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const TreeSize written = WriteTree(choice, product);
    std::_Exit(written.files > 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {-1, 0};
  return install_bench::MeasureTree(product / "USERDIR");
}

bool PreparePackage(const fs::path& work, const TreeChoice& choice, Package& package) {
  package.choice = choice;
  std::string folder = "tree-" + choice.name;
  std::replace(folder.begin(), folder.end(), ' ', '-');
  package.dir = work / folder;
  const fs::path product = package.dir / "product", support = package.dir / "support";
  fs::create_directories(product);
  fs::create_directories(support);
  package.tree = WriteTreeApart(choice, product);
  if (package.tree.files <= 0 || (choice.kind != TreeKind::Real && package.tree.files != choice.files)) {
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
    std::printf("  %-10s round %d: installer %.3f s (processor %.3f s, peak %.1f MB), tar -xzf %.3f s (%.3f s)\n",
                package.choice.name.c_str(), r + 1, installed.seconds, installed.cpuSeconds, installed.peakKib / 1024.0,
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
      "\n                                           wall time              processor time\n"
      "tree        files      bytes  INSTALL.EXE  tar.gz    installer  tar -xzf  ratio  installer  tar -xzf  "
      "installer peak RSS\n");
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const Package& p = packages[i];
    const Rounds& r = rounds[i];
    const double installer = MedianSeconds(r.installer, &ProcessOutcome::seconds);
    const double tar = MedianSeconds(r.tar, &ProcessOutcome::seconds);
    std::printf("%-10s %6d  %6.1f MB  %8.1f MB  %5.1f MB  %7.3f s  %6.3f s  %4.2fx  %7.3f s  %6.3f s  %6.1f MB\n",
                p.choice.name.c_str(), p.tree.files, Megabytes(p.tree.bytes), Megabytes(fs::file_size(p.installer)),
                Megabytes(fs::file_size(p.tarball)), installer, tar, installer / tar,
                MedianSeconds(r.installer, &ProcessOutcome::cpuSeconds),
                MedianSeconds(r.tar, &ProcessOutcome::cpuSeconds), PeakKib(r.installer) / 1024.0);
  }
  std::printf(
      "(medians of %zu rounds; ratio: installer over tar -xzf, of the medians; peak RSS: the\n"
      " largest ru_maxrss of the rounds; this program's own peak, %.1f MB, is a floor under\n"
      " every measured peak)\n",
      rounds.empty() ? std::size_t{0} : rounds[0].installer.size(), install_bench::PeakResidentKib() / 1024.0);
  for (std::size_t i = 0; i < packages.size(); ++i)
    std::printf("%-10s wall-time ratio of each round:%s\n", packages[i].choice.name.c_str(),
                RoundRatios(rounds[i]).c_str());
}

// The targets: every tree in at most 1.5 times tar's wall time; the installer's peak the same
// for every tree (within 1 MB) and under 32 MB.
void PrintTargets(const std::vector<Package>& packages, const std::vector<Rounds>& rounds) {
  if (packages.empty()) return;
  constexpr double MostRatio = 1.5;
  constexpr long PeakSpreadKib = 1024, MostPeakKib = 32 * 1024;
  std::string slow;
  long low = PeakKib(rounds.front().installer), high = low;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const Rounds& r = rounds[i];
    const double ratio =
        MedianSeconds(r.installer, &ProcessOutcome::seconds) / MedianSeconds(r.tar, &ProcessOutcome::seconds);
    if (ratio > MostRatio) {
      char text[64];
      std::snprintf(text, sizeof text, " %s (%.2fx)", packages[i].choice.name.c_str(), ratio);
      slow += text;
    }
    low = std::min(low, PeakKib(r.installer));
    high = std::max(high, PeakKib(r.installer));
  }
  std::printf(
      "targets: every tree at most 1.5x tar -xzf: %s%s; peak RSS within 1 MB for every tree and under"
      " 32 MB: %s (%.1f to %.1f MB)\n",
      slow.empty() ? "met" : "MISSED by", slow.c_str(),
      high - low <= PeakSpreadKib && high < MostPeakKib ? "met" : "MISSED", low / 1024.0, high / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool keep = false, huge = false;
  std::vector<TreeChoice> trees;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    TreeChoice tree;
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--huge") {
      huge = true;
    } else if (arg == "--bin" && i + 1 < argc) {
      Bin = fs::absolute(argv[++i]);
    } else if (ParseTree(arg, tree)) {
      trees.push_back(tree);
    } else {
      std::fprintf(stderr,
                   "usage: install_bench [--rounds N] [--keep] [--huge] [--bin DIR] [TREE...]\n"
                   "trees: synthetic real tiny1000 tiny5000 tiny20000 tiny200000, or MEGABYTES\n");
      return 2;
    }
  }
  if (trees.empty()) {
    for (const char* name : {"synthetic", "real", "tiny1000", "tiny5000", "tiny20000"}) {
      TreeChoice tree;
      ParseTree(name, tree);
      trees.push_back(tree);
    }
  }
  if (huge) {
    TreeChoice tree;
    ParseTree("tiny200000", tree);
    trees.push_back(tree);
  }
  char pattern[] = "/tmp/gwq-install-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;

  std::printf("load average at the start: %s; programs of %s\n", Load().c_str(), Bin.c_str());
  std::vector<Package> packages;
  std::vector<Rounds> measured;
  int status = 0;
  for (const TreeChoice& tree : trees) {
    Package package;
    Rounds r;
    if (!PreparePackage(work, tree, package) || !Measure(package, rounds, r)) {
      status = 1;
      break;
    }
    std::printf("  %-10s packed by mksfx in %.1f s; load average now %s\n", tree.name.c_str(), package.packSeconds,
                Load().c_str());
    packages.push_back(package);
    measured.push_back(r);
    // The trees of a finished measurement are not needed again (200,000 files fill inodes).
    if (!keep) {
      fs::remove_all(package.dir / "product");
      fs::remove_all(package.dir / "system");
    }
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
