// One run, one corpus, side by side: decode throughput of the archive engine against zlib's
// inflate and libdeflate (each on its own compressed form of the corpus), and archive size and
// encode time against gzip -9 and xz -6 (run as programs on the corpus concatenated).
//
// Every decoder is timed from compressed bytes in memory to decoded bytes in memory, with its
// integrity check computed and compared: the archive engine reads its archive through a stdio
// stream over memory, checks every file's CRC-32 and hands 2 KB chunks to a callback that only
// counts them; zlib and libdeflate decode the whole corpus into one buffer and verify their
// wrapper's Adler-32 (zlib format) or CRC-32 (gzip format). The per-file archive's counterparts
// are zlib and libdeflate decoding every file's own stream into its place. The decoders take turns round by
// round, so that a change in the machine's load falls on all of them; each speed is the median
// of the rounds, each ratio the median of the rounds' ratios. The archive engine is timed with
// the fastest builds of the symbol loop, table fill and width sort this processor runs, and with
// the portable ones.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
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
#include "ace/report.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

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
      e.name = std::string("f").append(std::to_string(c.entries.size()));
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
  cb.file = [](const ace::format::AceFileHeader&, const std::string&) { return true; };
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
    std::fprintf(stderr, "ace decode failed: %d check failures, %zu of %zu bytes\n", s.checkFailures, produced,
                 expected);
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// zlib's inflate over a zlib (window bits 15) or gzip (15 + 16) stream; the wrapper's check is
// verified by inflate itself.
double Inflate(const Bytes& packed, Bytes& out, int windowBits) {
  auto t0 = Clock::now();
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) std::exit(1);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  std::size_t produced = z.total_out;
  inflateEnd(&z);
  double secs = Seconds(t0);
  if (rc != Z_STREAM_END || produced != out.size()) {
    std::fprintf(stderr, "zlib inflate failed (%d)\n", rc);
    std::exit(1);
  }
  return secs;
}

// Every file's own zlib stream inflated into its place in `out`, one z_stream reset between them.
double InflateEach(const std::vector<Bytes>& streams, const std::vector<ace::ArchiveEntry>& entries, Bytes& out) {
  auto t0 = Clock::now();
  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) std::exit(1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    z.next_in = const_cast<Bytef*>(streams[i].data());
    z.avail_in = static_cast<uInt>(streams[i].size());
    z.next_out = out.data() + at;
    z.avail_out = static_cast<uInt>(entries[i].bytes.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.avail_out != 0) {
      std::fprintf(stderr, "zlib inflate failed on file %zu\n", i);
      std::exit(1);
    }
    at += entries[i].bytes.size();
    inflateReset(&z);
  }
  inflateEnd(&z);
  return Seconds(t0);
}

// Every file's own gzip stream decoded by libdeflate into its place in `out`, its CRC-32 verified.
double LibdeflateEach(libdeflate_decompressor* d, const std::vector<Bytes>& streams,
                      const std::vector<ace::ArchiveEntry>& entries, Bytes& out) {
  auto t0 = Clock::now();
  std::size_t at = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    std::size_t n = 0;
    std::size_t size = entries[i].bytes.size();
    if (libdeflate_gzip_decompress(d, streams[i].data(), streams[i].size(), out.data() + at, size, &n) !=
            LIBDEFLATE_SUCCESS ||
        n != size) {
      std::fprintf(stderr, "libdeflate failed on file %zu\n", i);
      std::exit(1);
    }
    at += size;
  }
  return Seconds(t0);
}

Bytes LibdeflateGzip(libdeflate_compressor* c, const Bytes& data) {
  Bytes out(libdeflate_gzip_compress_bound(c, data.size()));
  out.resize(libdeflate_gzip_compress(c, data.data(), data.size(), out.data(), out.size()));
  return out;
}

Bytes Deflate(const Bytes& data, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Messages of the reader and decoder go to stderr: a benchmark run should show none.
  ace::SetErrorReporter([](const char* text) { std::fputs(text, stderr); });
  int level = ace::DefaultLevel;
  std::size_t megabytes = 40;
  int runs = 5;
  bool tools = true;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--level" && i + 1 < argc) level = std::atoi(argv[++i]);
    else if (a == "--megabytes" && i + 1 < argc) megabytes = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--no-tools") tools = false;
    else if (!a.empty() && a[0] != '-') dirs.push_back(a);
    else {
      std::fprintf(stderr, "usage: ace_compare [--level N] [--megabytes M] [--runs R] [--no-tools] [DIR...]\n");
      return 2;
    }
  }
  if (dirs.empty()) dirs = {"/usr/bin", "/usr/include"};
  Corpus corpus = Collect(dirs, megabytes << 20);
  if (corpus.entries.empty()) {
    std::fprintf(stderr, "ace_compare: no readable files under the directories given\n");
    return 1;
  }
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
  // Without the tools, zlib's own level 9 stands in for gzip -9's size (the same format).
  Bytes zData = Deflate(corpus.joined, 15);
  // The per-file archive's counterpart: every file its own zlib stream.
  std::vector<Bytes> zFiles;
  for (const ace::ArchiveEntry& e : corpus.entries) zFiles.push_back(Deflate(e.bytes, 15));
  Bytes gzData = Deflate(corpus.joined, 15 + 16);
  External gzip = tools ? RunTool("gzip -9 -c", joinedPath, tmp + "/corpus.gz") : External{0, gzData.size()};
  External xz = tools ? RunTool("xz -6 -T1 -c", joinedPath, tmp + "/corpus.xz") : External{0, 0};

  const char* against = tools ? "gzip -9" : "zlib -9";
  std::printf("encoding (level %d)         size (MB)  ratio to %s   seconds   MB/s   speed to gzip -9\n", level,
              against);
  auto row = [&](const char* what, std::size_t size, double secs) {
    std::printf("  %-24s %10.2f  %14.3f   %8.2f  %6.1f", what, size / 1e6, static_cast<double>(size) / gzip.size, secs,
                mb / secs);
    if (tools) std::printf("  %14.2f", gzip.seconds / secs);
    std::printf("\n");
  };
  row("ace solid", aceSolid.size(), aceSolidSeconds);
  row("ace per file", acePlain.size(), acePlainSeconds);
  if (tools) {
    row("gzip -9 (concatenated)", gzip.size, gzip.seconds);
    row("xz -6 (concatenated)", xz.size, xz.seconds);
  } else {
    std::printf("  %-24s %10.2f  %14.3f   (gzip and xz not run)\n", "zlib level 9 (in memory)", gzip.size / 1e6, 1.0);
  }

  // Decoding, each on its own compressed form of the corpus.
  libdeflate_compressor* dc = libdeflate_alloc_compressor(9);
  Bytes dData = LibdeflateGzip(dc, corpus.joined);
  // The per-file archive's counterpart again: every file its own gzip stream.
  std::vector<Bytes> dFiles;
  for (const ace::ArchiveEntry& e : corpus.entries) dFiles.push_back(LibdeflateGzip(dc, e.bytes));
  libdeflate_free_compressor(dc);
  libdeflate_decompressor* dd = libdeflate_alloc_decompressor();

  Bytes out(corpus.joined.size());
  DecodeAce(aceSolid, corpus.joined.size(), &corpus.joined);  // byte for byte, untimed
  DecodeAce(acePlain, corpus.joined.size(), &corpus.joined);
  std::printf("\nround trips: both archives decode to the corpus byte for byte\n");

  std::vector<double> zSecs, zFilesSecs, gzSecs, dSecs, dFilesSecs, aceSolidSecs, acePlainSecs, portableSolidSecs,
      portablePlainSecs;
  for (int r = 0; r < runs; ++r) {
    zSecs.push_back(Inflate(zData, out, 15));
    zFilesSecs.push_back(InflateEach(zFiles, corpus.entries, out));
    gzSecs.push_back(Inflate(gzData, out, 15 + 16));
    auto t0 = Clock::now();
    std::size_t n = 0;
    if (libdeflate_gzip_decompress(dd, dData.data(), dData.size(), out.data(), out.size(), &n) != LIBDEFLATE_SUCCESS ||
        n != out.size())
      std::exit(1);
    dSecs.push_back(Seconds(t0));
    dFilesSecs.push_back(LibdeflateEach(dd, dFiles, corpus.entries, out));
    // The builds swap places every round: the second to decode an archive finds more of it in
    // the cache.
    for (int turn = 0; turn < 2; ++turn) {
      if ((r + turn) % 2 == 0) {
        UseSymbolLoop(SymbolLoop::Fastest);
        aceSolidSecs.push_back(DecodeAce(aceSolid, corpus.joined.size()));
        acePlainSecs.push_back(DecodeAce(acePlain, corpus.joined.size()));
      } else {
        UseSymbolLoop(SymbolLoop::Portable);
        portableSolidSecs.push_back(DecodeAce(aceSolid, corpus.joined.size()));
        portablePlainSecs.push_back(DecodeAce(acePlain, corpus.joined.size()));
      }
    }
    UseSymbolLoop(SymbolLoop::Fastest);
  }
  libdeflate_free_decompressor(dd);
  // A ratio is the median of the rounds' ratios: within a round the decoders run one after the
  // other, so a change in the machine's load falls on both sides of a ratio alike.
  auto pairedRatio = [](const std::vector<double>& reference, const std::vector<double>& secs) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < secs.size(); ++r) ratios.push_back(reference[r] / secs[r]);
    return Median(ratios);
  };
  std::printf("\ndecoding, medians of %d rounds                MB/s   to zlib   to libdeflate\n", runs);
  auto drow = [&](const char* what, const std::vector<double>& secs) {
    std::printf("  %-40s %8.1f  %8.2f  %10.2f\n", what, mb / Median(secs), pairedRatio(zSecs, secs),
                pairedRatio(dSecs, secs));
  };
  drow("ace solid (CRC-32 per file)", aceSolidSecs);
  drow("ace per file (CRC-32 per file)", acePlainSecs);
  drow("ace solid, portable builds", portableSolidSecs);
  drow("ace per file, portable builds", portablePlainSecs);
  drow("zlib inflate, zlib format (Adler-32)", zSecs);
  drow("zlib inflate, a stream per file", zFilesSecs);
  drow("zlib inflate, gzip format (CRC-32)", gzSecs);
  drow("libdeflate, gzip format (CRC-32)", dSecs);
  drow("libdeflate, a stream per file", dFilesSecs);
  std::printf("  per file against per file: ace %.2f times zlib with a stream per file, %.2f times libdeflate with"
              " a stream per file (portable builds %.2f)\n",
              pairedRatio(zFilesSecs, acePlainSecs), pairedRatio(dFilesSecs, acePlainSecs),
              pairedRatio(dFilesSecs, portablePlainSecs));

  std::size_t decoderMemory = (std::size_t{1} << 20) + ace::format::HeaderBufferSize + GeneralBufferSize +
                              PackedBufferWords * 4 + OutputBufferSize;
  std::printf(
      "\ndecoder memory: 2^20-byte dictionary + %zu bytes of buffers, plus fixed tables; "
      "independent of file sizes\n",
      decoderMemory - (std::size_t{1} << 20));
  std::filesystem::remove_all(tmp);
  return 0;
}
