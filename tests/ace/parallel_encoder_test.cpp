// Archives written by several encoders at once, and in pieces to a file, against the same archive
// written by one encoder in one go: every byte the same, and the installer's decoder gets every
// file back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ace/archive_writer.h"
#include "ace/encoder.h"
#include "tests/ace/support.h"

namespace ace_test {
namespace {

using namespace ace::format;

ace::ArchiveEntry File(const std::string& name, Bytes bytes) {
  ace::ArchiveEntry e;
  e.name = name;
  e.bytes = std::move(bytes);
  e.dosTime = 0x5A8F6000;
  return e;
}

// Many files of varied sizes: empty and tiny ones, text, noise that is stored, files that repeat
// an earlier one (a solid archive refers back across the parts' boundaries), and files longer
// than the dictionary, so that a part's history starts inside a file.
std::vector<ace::ArchiveEntry> VariedTree() {
  std::vector<ace::ArchiveEntry> entries;
  ace::ArchiveEntry dir;
  dir.name = "USERDIR";
  dir.attributes = DirectoryAttribute;
  entries.push_back(dir);
  const std::size_t sizes[] = {0, 1, 3, 4, 5, 259, 1000, 4096, 30000, 70001, 200000};
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const std::string stem = "USERDIR\\f" + std::to_string(round) + "_" + std::to_string(i);
      entries.push_back(File(stem + ".txt", Text(sizes[i], static_cast<std::uint32_t>(i + 7 * round))));
      if (i % 4 == 3) entries.push_back(File(stem + ".bin", Noise(sizes[i], static_cast<std::uint32_t>(i))));
    }
    entries.push_back(File("USERDIR\\again" + std::to_string(round), entries[entries.size() / 2].bytes));
  }
  Bytes large = Text(1000000, 99);
  const Bytes noise = Noise(100000, 5);
  large.insert(large.begin() + 500000, noise.begin(), noise.end());
  entries.push_back(File("USERDIR\\large", large));
  entries.push_back(File("USERDIR\\after_large", Text(90000, 99)));
  entries.push_back(File("USERDIR\\last", Text(5000, 3)));
  return entries;
}

Bytes Write(const std::vector<ace::ArchiveEntry>& entries, const ace::ArchiveOptions& options) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(ace::WriteArchive(entries, options, out, &error)) << error;
  return out;
}

void ExpectEveryFileBack(const Bytes& archive, const std::vector<ace::ArchiveEntry>& entries) {
  Extraction x = Extract(archive);
  ASSERT_TRUE(x.opened);
  EXPECT_TRUE(x.complete);
  ASSERT_EQ(x.files.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_TRUE(x.files[i].checkMatches) << entries[i].name;
    EXPECT_TRUE(x.files[i].bytes == entries[i].bytes) << entries[i].name;
  }
}

struct Case {
  bool solid;
  int level;
};

class ParallelEncoderTest : public ::testing::TestWithParam<Case> {
 protected:
  ace::ArchiveOptions Options() const {
    ace::ArchiveOptions options;
    options.solid = GetParam().solid;
    options.level = GetParam().level;
    options.created = 0x5A8F6123;
    return options;
  }
  const std::vector<ace::ArchiveEntry> entries_ = VariedTree();
};

TEST_P(ParallelEncoderTest, EveryCutIntoPartsGivesTheSerialArchive) {
  const Bytes serial = Write(entries_, Options());
  ExpectEveryFileBack(serial, entries_);
  // One entry a part, and parts of about 100 KB.
  for (std::uint64_t partBytes : {std::uint64_t{1}, std::uint64_t{100000}}) {
    for (int jobs : {2, 5}) {
      ace::ArchiveOptions options = Options();
      options.jobs = jobs;
      options.partBytes = partBytes;
      const Bytes parallel = Write(entries_, options);
      EXPECT_TRUE(parallel == serial) << "jobs " << jobs << ", parts of " << partBytes << " bytes: " << parallel.size()
                                      << " bytes against " << serial.size();
    }
  }
}

TEST_P(ParallelEncoderTest, PartsWithoutRoomInMemoryHoldTheirOutputOnDisk) {
  // With a budget of one byte every part but the earliest unfinished one puts its output into a
  // temporary file until its turn (its headers filled in there, data areas cut off again there);
  // with 50,000 bytes the parts' output begins in memory and goes on on disk, a header now and
  // then standing across the two.
  const Bytes serial = Write(entries_, Options());
  for (std::size_t budget : {std::size_t{1}, std::size_t{50000}}) {
    ace::ArchiveOptions options = Options();
    options.partBytes = 1;
    Bytes out;
    ace::encoding::VectorSink sink(out);
    std::vector<ace::encoding::ArchiveTarget> targets{{&entries_, &options, &sink, {}}};
    ASSERT_TRUE(ace::encoding::WriteArchivesTo(targets, 3, budget)) << targets[0].error;
    EXPECT_TRUE(out == serial) << "budget " << budget;
  }
}

TEST_P(ParallelEncoderTest, AFileGetsTheArchiveInPiecesFromItsOffset) {
  // Written behind other bytes, over a longer older content that must not survive.
  const Bytes serial = Write(entries_, Options());
  for (int jobs : {1, 4}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    const Bytes before = ToBytes("stub bytes");
    const Bytes stale(serial.size() + 5000, 0xEE);
    ASSERT_EQ(::pwrite(fd, stale.data(), stale.size(), 0), static_cast<ssize_t>(stale.size()));
    ASSERT_EQ(::pwrite(fd, before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(before.size()), SEEK_SET), static_cast<off_t>(before.size()));
    ace::ArchiveOptions options = Options();
    options.jobs = jobs;
    options.partBytes = 200000;
    std::string error;
    ASSERT_TRUE(ace::WriteArchive(entries_, options, fd, &error)) << error;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(before.size() + serial.size()));
    Bytes all(before.size() + serial.size() + 1);
    ASSERT_EQ(::pread(fd, all.data(), all.size(), 0), static_cast<ssize_t>(all.size() - 1)) << "nothing behind";
    all.pop_back();
    std::fclose(file);
    EXPECT_TRUE(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before.size())) == before);
    EXPECT_TRUE(Bytes(all.begin() + static_cast<std::ptrdiff_t>(before.size()), all.end()) == serial) << "jobs " << jobs;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParallelEncoderTest,
                         ::testing::Values(Case{false, 3}, Case{true, 3}, Case{true, 1}, Case{false, 1}),
                         [](const auto& info) {
                           return std::string(info.param.solid ? "Solid" : "PerFile") + "Level" +
                                  std::to_string(info.param.level);
                         });

TEST(ParallelEncoder, SeveralArchivesAtOnceEachAsWrittenAlone) {
  const std::vector<ace::ArchiveEntry> entries = VariedTree();
  const std::vector<ace::ArchiveEntry> few(entries.begin(), entries.begin() + 12);
  std::vector<ace::ArchiveJob> jobs(3);
  std::vector<std::FILE*> files;
  const std::vector<const std::vector<ace::ArchiveEntry>*> lists = {&entries, &few, &few};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    files.push_back(std::tmpfile());
    ASSERT_NE(files.back(), nullptr);
    jobs[i].entries = lists[i];
    jobs[i].options.solid = i != 1;
    jobs[i].options.level = i == 2 ? 2 : 3;
    jobs[i].options.created = 0x5A8F6123;
    jobs[i].options.partBytes = 150000;
    jobs[i].fd = fileno(files.back());
  }
  ASSERT_TRUE(ace::WriteArchives(jobs, 4));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    ace::ArchiveOptions alone = jobs[i].options;
    alone.jobs = 1;
    const Bytes expected = Write(*lists[i], alone);
    Bytes got(expected.size() + 1);
    EXPECT_EQ(::pread(jobs[i].fd, got.data(), got.size(), 0), static_cast<ssize_t>(expected.size()));
    got.pop_back();
    EXPECT_TRUE(got == expected) << "archive " << i;
    std::fclose(files[i]);
  }
}

TEST(ParallelEncoder, AFailingFileFailsTheArchiveNamingIt) {
  std::vector<ace::ArchiveEntry> entries = VariedTree();
  ace::ArchiveEntry missing;
  missing.name = "USERDIR\\missing";
  missing.hostPath = "/nonexistent/gwq-missing-file";
  entries.insert(entries.begin() + 20, missing);
  for (int jobs : {1, 4}) {
    ace::ArchiveOptions options;
    options.jobs = jobs;
    options.partBytes = 1;
    Bytes out;
    std::string error;
    EXPECT_FALSE(ace::WriteArchive(entries, options, out, &error));
    EXPECT_NE(error.find("/nonexistent/gwq-missing-file"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace ace_test
