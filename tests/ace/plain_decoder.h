// A plain decoder of an archive's file data, written step by step as the format reads it: a
// 32-bit window over the packed words, the width code built in the first 128 entries of the table
// being read, the recent distances in a ring with the index of the newest, every match copied a
// byte at a time. The tests and the decoder's fuzz target compare the decoder with it, byte for
// byte, on any stream, damaged ones included. Its width sort is ace::codes::SortByWidth, which
// tests/ace/code_table_test.cpp holds to the plain partition exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ace_test {

// One file block of an archive as the walk meets it.
struct PlainFile {
  std::uint8_t method;
  std::uint32_t unpackedSize;
  std::vector<std::uint8_t> dataArea;
};

// Every file's bytes, chunk after chunk, as the archive walk hands them out (a solid archive's
// files on one dictionary). Output stops after the chunk that takes the total to `limit` bytes.
std::vector<std::vector<std::uint8_t>> PlainDecodeAll(const std::vector<PlainFile>& files, bool solid,
                                                      std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace ace_test
