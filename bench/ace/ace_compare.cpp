// One run, one corpus, side by side: decode throughput of the archive engine against zlib's
// inflate and libdeflate (each on its own compressed form of the corpus), and archive size and
// encode time against gzip -9 and xz -6 (run as programs on the corpus concatenated).
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ace/archive_walk.h"
#include "ace/decoder.h"
#include "ace/encoder.h"
#include "ace/reader.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Corpus {
  std::vector<ace::ArchiveEntry> entries;
  Bytes joined;
};

Corpus Collect(const std::vector<std::string>& dirs, std::size_t limit) {
  Corpus c;
  std::size_t perDir = limit / dirs.size();
  for (const std::string& dir : dirs) {
    std::size_t here = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator() && here < perDir; it.increment(ec)) {
      if (ec || it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (here + bytes.size() > perDir * 11 / 10) continue;
      here += bytes.size();
      ace::ArchiveEntry e;
      e.name = "f" + std::to_string(c.entries.size());
      e.bytes = bytes;
      c.joined.insert(c.joined.end(), bytes.begin(), bytes.end());
      c.entries.push_back(std::move(e));
    }
  }
  return c;
}

// Decodes the whole archive; returns seconds, checks every file (and, when `original` is given,
// every byte against it).
double DecodeAce(const Bytes& archive, std::size_t expected, const Bytes* original = nullptr) {
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(archive.data()), archive.size(), "rb");
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  std::size_t produced = 0;
  ace::WalkCallbacks cb;
  cb.file = [](const ace_format::AceFileHeader&, const std::string&) { return true; };
  bool same = true;
  cb.data = [&](const std::uint8_t* bytes, int n) {
    if (original && (produced + n > original->size() || std::memcmp(original->data() + produced, bytes, n) != 0))
      same = false;
    produced += static_cast<std::size_t>(n);
    return true;
  };
  auto t = Clock::now();
  ace::WalkSummary s = ace::WalkArchive(f, 0, static_cast<std::uint32_t>(archive.size()), true, cb);
  double secs = Seconds(t);
  std::fclose(f);
  if (s.checkFailures != 0 || produced != expected || !s.complete || !same) {
    std::fprintf(stderr, "ace decode failed: %d check failures, %zu of %zu bytes\n", s.checkFailures,
                 produced, expected);
    std::exit(1);
  }
  return secs;
}

struct External {
  double seconds;
  std::size_t size;
};

External RunTool(const std::string& command, const std::string& input, const std::string& output) {
  auto t = Clock::now();
  std::string line = command + " < '" + input + "' > '" + output + "'";
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", line.c_str());
    std::exit(1);
  }
  return {Seconds(t), static_cast<std::size_t>(std::filesystem::file_size(output))};
}

template <typename F>
double Best(int runs, F f) {
  double best = 1e99;
  for (int i = 0; i < runs; ++i) best = std::min(best, f());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int level = ace::kDefaultLevel;
  std::size_t megabytes = 40;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--level" && i + 1 < argc) level = std::atoi(argv[++i]);
    else if (a == "--megabytes" && i + 1 < argc) megabytes = std::strtoul(argv[++i], nullptr, 10);
    else dirs.push_back(a);
  }
  if (dirs.empty()) dirs = {"/usr/bin", "/usr/include"};
  Corpus corpus = Collect(dirs, megabytes << 20);
  const double mb = corpus.joined.size() / 1e6;
  std::printf("corpus: %zu files, %.1f MB from", corpus.entries.size(), mb);
  for (const auto& d : dirs) std::printf(" %s", d.c_str());
  std::printf("\n\n");

  std::string tmp = (std::filesystem::temp_directory_path() / "ace_compare").string();
  std::filesystem::create_directories(tmp);
  std::string joinedPath = tmp + "/corpus.bin";
  std::ofstream(joinedPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(corpus.joined.data()), static_cast<std::streamsize>(corpus.joined.size()));

  // Encoding.
  ace::ArchiveOptions solid;
  solid.solid = true;
  solid.level = level;
  Bytes aceSolid;
  auto t = Clock::now();
  ace::WriteArchive(corpus.entries, solid, aceSolid, nullptr);
  double aceSolidSeconds = Seconds(t);
  ace::ArchiveOptions plain = solid;
  plain.solid = false;
  Bytes acePlain;
  t = Clock::now();
  ace::WriteArchive(corpus.entries, plain, acePlain, nullptr);
  double acePlainSeconds = Seconds(t);
  External gzip = RunTool("gzip -9 -c", joinedPath, tmp + "/corpus.gz");
  External xz = RunTool("xz -6 -T1 -c", joinedPath, tmp + "/corpus.xz");

  std::printf("encoding (level %d)         size (MB)  ratio to gzip -9   seconds   MB/s   speed to gzip -9\n", level);
  auto row = [&](const char* what, std::size_t size, double secs) {
    std::printf("  %-24s %10.2f  %14.3f   %8.2f  %6.1f  %14.2f\n", what, size / 1e6,
                static_cast<double>(size) / gzip.size, secs, mb / secs, gzip.seconds / secs);
  };
  row("ace solid", aceSolid.size(), aceSolidSeconds);
  row("ace per file", acePlain.size(), acePlainSeconds);
  row("gzip -9 (concatenated)", gzip.size, gzip.seconds);
  row("xz -6 (concatenated)", xz.size, xz.seconds);

  // Decoding, each on its own compressed form; best of three.
  uLongf zSize = compressBound(corpus.joined.size());
  Bytes zData(zSize);
  compress2(zData.data(), &zSize, corpus.joined.data(), corpus.joined.size(), 9);
  zData.resize(zSize);
  libdeflate_compressor* dc = libdeflate_alloc_compressor(9);
  Bytes dData(libdeflate_deflate_compress_bound(dc, corpus.joined.size()));
  dData.resize(libdeflate_deflate_compress(dc, corpus.joined.data(), corpus.joined.size(), dData.data(), dData.size()));
  libdeflate_free_compressor(dc);

  Bytes out(corpus.joined.size());
  double zSecs = Best(3, [&] {
    uLongf n = out.size();
    auto t0 = Clock::now();
    if (uncompress(out.data(), &n, zData.data(), zData.size()) != Z_OK || n != out.size()) std::exit(1);
    return Seconds(t0);
  });
  libdeflate_decompressor* dd = libdeflate_alloc_decompressor();
  double dSecs = Best(3, [&] {
    std::size_t n = 0;
    auto t0 = Clock::now();
    if (libdeflate_deflate_decompress(dd, dData.data(), dData.size(), out.data(), out.size(), &n) != LIBDEFLATE_SUCCESS)
      std::exit(1);
    return Seconds(t0);
  });
  libdeflate_free_decompressor(dd);
  DecodeAce(aceSolid, corpus.joined.size(), &corpus.joined);  // byte for byte, untimed
  DecodeAce(acePlain, corpus.joined.size(), &corpus.joined);
  std::printf("\nround trips: both archives decode to the corpus byte for byte\n");
  double aceSolidDecode = Best(3, [&] { return DecodeAce(aceSolid, corpus.joined.size()); });
  double acePlainDecode = Best(3, [&] { return DecodeAce(acePlain, corpus.joined.size()); });

  std::printf("\ndecoding                     MB/s   ratio to zlib inflate\n");
  auto drow = [&](const char* what, double secs) {
    std::printf("  %-24s %8.1f  %10.2f\n", what, mb / secs, zSecs / secs);
  };
  drow("ace solid", aceSolidDecode);
  drow("ace per file", acePlainDecode);
  drow("zlib inflate (level 9)", zSecs);
  drow("libdeflate (level 9)", dSecs);

  std::size_t decoderMemory = (std::size_t{1} << 20) + ace_format::kHeaderBufferSize + kGeneralBufferSize +
                              kPackedBufferWords * 4 + kOutputBufferSize;
  std::printf("\ndecoder memory: 2^20-byte dictionary + %zu bytes of buffers, plus fixed tables; "
              "independent of file sizes\n", decoderMemory - (std::size_t{1} << 20));
  std::filesystem::remove_all(tmp);
  return 0;
}
