// Internal: archives written by several encoders at once, byte for byte as one encoder writes
// them.
//
// An archive is cut into parts at entry boundaries. In a per-file archive every file starts a
// fresh dictionary, so a part is encoded by itself. In a solid archive every file starts a
// fresh bit stream, fresh tables and a fresh distance history, and only the dictionary carries
// over, so a part needs nothing of the parts before it but their last 2^20 - 1 bytes: its
// encoder is given those as history first (ace/lz_encoder.h), and finds the same matches.
//
// Parts are taken in order by the workers and their output goes to the archive in order: the
// earliest unfinished part writes straight through; the others hold their output until it is
// their turn, in memory within a budget shared by all, and in a temporary file of their own once
// it is spent, so that no worker waits for a long part ahead of it. Memory thus stays at the
// workers' encoders plus the budget, whatever the sizes of the files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ace/archive_sink.h"
#include "ace/encoder.h"

namespace ace::encoding {

struct ArchiveTarget {
  const std::vector<ArchiveEntry>* entries = nullptr;
  const ArchiveOptions* options = nullptr;
  ArchiveSink* sink = nullptr;
  std::string error;  // why it failed
};

// Output held by the parts that wait for their turn, all together.
inline constexpr std::size_t PendingOutputBudget = 16u << 20;

// Writes every target's archive with `jobs` encoders (1: one after the other on this thread,
// each archive one part), the waiting parts holding at most `budget` bytes of output in memory
// between them. False when any failed; each failed target says why.
bool WriteArchivesTo(std::vector<ArchiveTarget>& targets, int jobs, std::size_t budget = PendingOutputBudget);

}  // namespace ace::encoding
