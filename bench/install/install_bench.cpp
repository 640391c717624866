// Extraction speed and memory: a package of about `megabytes` MB in about 2000 files, extracted
// by ExtractPackage into a fresh emulated system, against `tar -xzf` of the same files into a
// plain host directory. Each runs in a process of its own (this program again with --extract,
// or tar). The extraction's peak memory is its process's VmHWM, read by that process itself at
// its end (the peak resident set since it was started; a spawned child's ru_maxrss would also
// count the pages of the parent it was cloned from).
//
//   install_bench [MEGABYTES...]     (default: 10 100)
//
// The whole installer program is not measured: its wizard needs an answer script and waits on
// the window system; ExtractPackage is the part whose time grows with the package.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ace/encoder.h"
#include "ace/output/extract.h"
#include "ace/reader.h"
#include "engine/install_thread.h"
#include "os2/bsedos.h"
#include "os2/emu/system.h"
#include "package/variables.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;

// Text-like content (compresses about as well as documentation and driver tables) mixed with
// a fifth of files of poorly compressible bytes (like DLLs).
std::string Content(int index, std::size_t size) {
  std::string s;
  s.reserve(size);
  unsigned x = static_cast<unsigned>(index) * 2654435761u + 7;
  const bool binary = index % 5 == 0;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    if (binary) {
      s += static_cast<char>(x >> 24);
    } else {
      s += "entry " + std::to_string(index) + " value " + std::to_string((x >> 12) % 5000) + " mode ";
      s += (x & 1) ? "on\r\n" : "off\r\n";
    }
  }
  s.resize(size);
  return s;
}

void MakeTree(const fs::path& dir, std::size_t totalBytes) {
  const std::size_t each = totalBytes / kFiles;
  for (int i = 0; i < kFiles; ++i) {
    fs::path p = dir / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i) + ".dat");
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << Content(i, each / 2 + (static_cast<std::size_t>(i) * 7919) % each);
  }
}

struct Measure {
  double seconds;
  int status;
};

// Runs a program in cwd and measures its wall time.
Measure Run(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) return {0, -1};
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

int ExtractInto(const fs::path& root, const fs::path& archive) {
  if (!os2emu::OpenSystem(root)) return 2;
  std::snprintf(InstallPath, sizeof InstallPath, "C:\\");
  std::snprintf(UserPath, sizeof UserPath, "C:\\GWQ");
  DosSetDefaultDisk(3);
  DosSetCurrentDir("C:\\");
  InstallStatus = InstallRunning;
  FILE* f = std::fopen(archive.c_str(), "rb");
  if (f == nullptr) return 3;
  ArchiveWindow.stream = f;
  ArchiveWindow.start = 0;
  ArchiveWindow.size = static_cast<std::uint32_t>(fs::file_size(archive));
  ResetExtraction();
  ExtractPackage(nullptr, 2);
  std::fclose(f);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) std::ofstream(archive.string() + ".peak") << std::atol(line.c_str() + 6);
  return InstallStatus == InstallRunning && ExtractError == 0 ? 0 : 1;
}

void Bench(std::size_t megabytes, const fs::path& work) {
  fs::path tree = work / ("tree" + std::to_string(megabytes));
  fs::create_directories(tree / "USERDIR");
  MakeTree(tree / "USERDIR", megabytes << 20);

  std::vector<ace::ArchiveEntry> entries;
  std::string error;
  if (!ace::CollectEntries(tree.string(), entries, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return;
  }
  fs::path archive = work / ("package" + std::to_string(megabytes) + ".ace");
  FILE* out = std::fopen(archive.c_str(), "wb");
  ace::ArchiveOptions options;
  options.solid = true;
  if (!ace::WriteArchive(entries, options, out, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  std::fclose(out);
  fs::path tarball = work / ("package" + std::to_string(megabytes) + ".tar.gz");
  Run({"tar", "-czf", tarball.string(), "USERDIR"}, tree);

  fs::path root = work / ("system" + std::to_string(megabytes));
  fs::create_directories(root / "drives" / "C");
  std::ofstream(root / "system.ini") << "[system]\nboot = C\n[drives]\nC = host\n";
  fs::path tarTarget = work / ("untar" + std::to_string(megabytes));
  fs::create_directories(tarTarget);

  Measure ace = Run({fs::read_symlink("/proc/self/exe").string(), "--extract", root.string(), archive.string()}, work);
  Measure tar = Run({"tar", "-xzf", tarball.string()}, tarTarget);
  std::printf("%4zu MB, %d files: archive %.1f MB, tar.gz %.1f MB\n", megabytes, kFiles,
              fs::file_size(archive) / 1048576.0, fs::file_size(tarball) / 1048576.0);
  long peak = 0;
  std::ifstream(archive.string() + ".peak") >> peak;
  std::printf("  ExtractPackage  %7.3f s  peak resident %6.1f MB  (status %d)\n", ace.seconds, peak / 1024.0,
              ace.status);
  std::printf("  tar -xzf        %7.3f s  (status %d)\n", tar.seconds, tar.status);
  std::printf("  ratio           %7.2f x\n", ace.seconds / tar.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractInto(argv[2], argv[3]);
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10, 100};
  char pattern[] = "/tmp/gwq-install-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  fs::path work = pattern;
  for (std::size_t mb : sizes) Bench(mb, work);
  fs::remove_all(work);
  return 0;
}
