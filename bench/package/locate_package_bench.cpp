// Locating the last package of a 200 MB installer, against one plain sequential read of the
// same file. Both run from the page cache (the file is read once before timing); the figure
// reported is the median of several rounds of each, and their ratio.
//
//   locate_package_bench [DIR]     (default: the system's temporary directory)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ace/reader.h"
#include "app/startup.h"
#include "package/header.h"

namespace {

constexpr std::size_t Megabyte = 1 << 20;
constexpr int PackageCount = 10;
constexpr std::size_t PackageSize = 20 * Megabyte;
constexpr int Rounds = 15;

// Stub, header and ten packages of pseudo-random bytes, about 200 MB in all.
void WriteInstaller(const std::filesystem::path& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror("fopen");
    std::exit(1);
  }
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> block(Megabyte / 8);
  auto randomBytes = [&](std::size_t count) {
    for (std::size_t done = 0; done < count; done += Megabyte) {
      for (auto& word : block) word = random();
      std::fwrite(block.data(), 1, std::min(Megabyte, count - done), out);
    }
  };
  randomBytes(Megabyte);  // stands in for the program image
  const std::string header =
      std::string("TARVEN") + "-HEADER" + "Bench-1.0-Bench-C:\\--------100-275-10-P0-P1-P2-P3-P4-P5-P6-P7-P8-P9~";
  std::fwrite(header.data(), 1, header.size(), out);
  for (int i = 0; i < PackageCount; ++i) {
    const std::string marker =
        std::string("TARVEN") + "-ACE" + std::to_string(i) + "100-" + std::to_string(PackageSize) + "~";
    std::fwrite(marker.data(), 1, marker.size(), out);
    randomBytes(PackageSize);
  }
  std::fclose(out);
}

double Seconds(const std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double SequentialRead(const std::filesystem::path& path) {
  std::vector<char> buffer(Megabyte);
  const auto start = std::chrono::steady_clock::now();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::size_t total = 0;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) total += got;
  std::fclose(in);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (total == 0) std::exit(1);
  return seconds;
}

double LocateLastPackage(const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  OwnExecutable = std::fopen(path.c_str(), "rb");
  LocatePackage(PackageCount - 1);
  std::fclose(OwnExecutable);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (ArchiveWindow.size != PackageSize || FilesInPackage != 100) {
    std::fprintf(stderr, "located the wrong package\n");
    std::exit(1);
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  const std::filesystem::path path = dir / "locate_package_bench.exe";
  WriteInstaller(path);
  const auto size = std::filesystem::file_size(path);
  SequentialRead(path);  // into the page cache

  std::vector<double> reads, locates;
  for (int round = 0; round < Rounds; ++round) {
    reads.push_back(SequentialRead(path));
    locates.push_back(LocateLastPackage(path));
  }
  const double read = Median(reads), locate = Median(locates);
  std::printf("file: %.1f MB, last package's archive at offset %u\n", size / 1e6, ArchiveWindow.start);
  std::printf("sequential read: %.1f ms (%.0f MB/s)\n", read * 1e3, size / read / 1e6);
  std::printf("LocatePackage(%d): %.1f ms\n", PackageCount - 1, locate * 1e3);
  std::printf("ratio locate / read: %.2f (target at most 1.5)\n", locate / read);
  std::filesystem::remove(path);
  return 0;
}
