/*
 * Encodes several archives on a pool of threads and still writes each archive's parts in entry
 * order. MakePlan measures the entries and groups them into parts; Run writes the main headers and
 * queues the parts before any worker starts. Each worker takes the next part, encodes it into a
 * PartSink and calls Complete, which passes the archive's turn on. Until a part is done only its
 * own worker touches its output; afterwards it belongs to the worker that moves the head past it.
 */
#include "ace/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "ace/entry_encoder.h"
#include "ace/spill_file.h"
#include "ace/format.h"
#include "ace/lz_encoder.h"

namespace ace::encoding {

using namespace ace::format;

namespace {

// A part's input, unless the options say otherwise. A solid part first takes in up to 1 MB of
// history, so its parts are larger.
constexpr std::uint64_t SolidPartBytes = 8u << 20;
constexpr std::uint64_t PerFilePartBytes = 2u << 20;
constexpr std::uint64_t DictionaryReach = (1u << MaxDictionaryExponent) - 1;
// Sizes are 32-bit fields read as signed; the encoder tags positions + 1 in 32 bits.
constexpr std::uint64_t LargestFile = std::numeric_limits<std::int32_t>::max();
// Even the position just past the last byte, plus one, still fits in 32 bits.
constexpr std::uint64_t LargestSolidInput = std::numeric_limits<std::uint32_t>::max() - 1;

struct Part {
  std::size_t first = 0;  // entries [first, last)
  std::size_t last = 0;
};

struct Plan {
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint64_t> positions;  // of each entry's first byte in the dictionary
  std::vector<Part> parts;
};

// Records size, dictionary position and part for each entry. An archive without entries gets no
// part, so nothing is queued for it and it consists of its main header.
bool MakePlan(const ArchiveTarget& target, bool split, Plan* plan, std::string* error) {
  const std::vector<ArchiveEntry>& entries = *target.entries;
  const ArchiveOptions& options = *target.options;
  const std::uint64_t partBytes =
      options.partBytes != 0 ? options.partBytes : (options.solid ? SolidPartBytes : PerFilePartBytes);
  std::uint64_t position = 0;
  std::uint64_t inPart = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint64_t size = 0;
    if (!EntrySize(entries[i], &size, error)) return false;
    if (size > LargestFile || (options.solid && position + size > LargestSolidInput)) {
      *error = "too large for the archive: " + entries[i].name;
      return false;
    }
    // The limit is tested only before an entry is added, so entries stay whole and a part may
    // exceed it. With a 2 MB limit, files of 1.5, 1.5 and 1 MB make the parts [0, 2) and [2, 3).
    if (plan->parts.empty() || (split && inPart >= partBytes)) {
      plan->parts.push_back({i, i});
      inPart = 0;
    }
    plan->parts.back().last = i + 1;
    inPart += size;
    plan->sizes.push_back(size);
    plan->positions.push_back(options.solid ? position : 0);
    position += options.solid ? size : 0;
  }
  return true;
}

class Writer {
 public:
  Writer(std::vector<ArchiveTarget>& targets, int jobs, std::size_t budget)
      : targets_(targets), jobs_(std::max(jobs, 1)), budget_(budget) {}

  bool Run() {
    archives_.resize(targets_.size());
    for (std::size_t a = 0; a < targets_.size(); ++a) {
      ArchiveState& archive = archives_[a];
      archive.target = &targets_[a];
      // The header has to be in the sink before the workers start, because the first part takes
      // the sink's size as its own beginning.
      if (!MakePlan(targets_[a], jobs_ > 1, &archive.plan, &targets_[a].error) ||
          !WriteMainHeader(*targets_[a].options, *targets_[a].sink, &targets_[a].error))
        return false;
      // The parts get their final number here, as each PartSink keeps a reference to its element.
      archive.parts = std::vector<PartState>(archive.plan.parts.size());
      for (std::size_t p = 0; p < archive.parts.size(); ++p) queue_.push_back({a, p});
    }
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs_), queue_.size());
    if (threads <= 1) {
      Work();
    } else {
      std::vector<std::thread> workers;
      for (std::size_t t = 0; t < threads; ++t) workers.emplace_back([this] { Work(); });
      for (std::thread& worker : workers) worker.join();
    }
    // Read without the lock, which is fine once the workers have been joined.
    return !stopped_;
  }

 private:
  // The output is held followed by spill. Held may grow only while spill is empty, or the offsets
  // of the spilled bytes would shift.
  struct PartState {
    std::vector<std::uint8_t> held;  // output waiting for the part's turn, in memory
    SpillFile spill;                 // and behind it, once the budget is spent
    std::uint64_t base = 0;          // where the part begins in the archive, once it writes through
    bool through = false;
    bool done = false;
  };
  struct ArchiveState {
    ArchiveTarget* target = nullptr;
    Plan plan;
    std::vector<PartState> parts;
    std::size_t head = 0;      // the earliest part not yet in the archive
    bool hasError = false;     // target->error holds the earliest failed part's reason
    std::size_t errorPart = 0;
  };

  // A part's view of its archive: offsets from the part's first byte.
  class PartSink final : public ArchiveSink {
   public:
    PartSink(Writer& writer, ArchiveState& archive, std::size_t index)
        : writer_(writer), archive_(archive), index_(index), part_(archive.parts[index]),
          sink_(*archive.target->sink) {}

    bool Append(const std::uint8_t* bytes, std::size_t count, std::string* error) override {
      if (!part_.through) {
        std::unique_lock lock(writer_.mutex_);
        // The head moves under the lock when another worker completes a part. Once it equals this
        // part it stays there until this part is complete, so the sink can then be used without
        // the lock.
        if (archive_.head != index_) {
          if (part_.spill.size() == 0 && writer_.pending_ + count <= writer_.budget_) {
            part_.held.insert(part_.held.end(), bytes, bytes + count);
            writer_.pending_ += count;
            return true;
          }
          // The file belongs to this part alone, so writing to it need not hold up the other
          // workers.
          lock.unlock();
          return part_.spill.Append(bytes, count, error);
        }
        // Its turn: what it held goes out first, and from now on it writes straight through.
        lock.unlock();
        // All earlier parts are in the archive by now, so its size is where this part begins.
        part_.base = sink_.Size();
        part_.through = true;
        if (!writer_.WriteHeld(part_, sink_, error)) return false;
      }
      return sink_.Append(bytes, count, error);
    }

    bool Patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count, std::string* error) override {
      if (part_.through) return sink_.Patch(part_.base + offset, bytes, count, error);
      // A patch may straddle memory and file. With 100 bytes held, 10 bytes at offset 96 put 4 in
      // memory and 6 at offset 0 of the spill file.
      const std::size_t inMemory =
          offset < part_.held.size() ? std::min<std::size_t>(count, part_.held.size() - offset) : 0;
      if (inMemory > 0) std::memcpy(part_.held.data() + offset, bytes, inMemory);
      if (inMemory == count) return true;
      return part_.spill.Patch(offset + inMemory - part_.held.size(), bytes + inMemory, count - inMemory, error);
    }

    bool Truncate(std::uint64_t size, std::string* error) override {
      if (part_.through) return sink_.Truncate(part_.base + size, error);
      if (size >= part_.held.size()) return part_.spill.Truncate(size - part_.held.size(), error);
      const std::size_t dropped = part_.held.size() - static_cast<std::size_t>(size);
      part_.held.resize(static_cast<std::size_t>(size));
      writer_.Release(dropped);
      // The cut lies within the held bytes, so everything spilled is behind it and goes too.
      return part_.spill.Truncate(0, error);
    }

    std::uint64_t Size() const override {
      return part_.through ? sink_.Size() - part_.base : part_.held.size() + part_.spill.size();
    }

   private:
    Writer& writer_;
    ArchiveState& archive_;
    std::size_t index_;
    PartState& part_;
    ArchiveSink& sink_;
  };

  void Release(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    pending_ -= bytes;
  }

  // Writes out what a part held, in memory and spilled, and gives its memory back to the budget.
  bool WriteHeld(PartState& part, ArchiveSink& sink, std::string* error) {
    std::vector<std::uint8_t> held = std::move(part.held);
    part.held.clear();
    const bool written = sink.Append(held.data(), held.size(), error) && part.spill.CopyTo(sink, error);
    Release(held.size());
    return written;
  }

  // The encoder is kept from part to part, also across archives, while the level stays the same.
  // EncodePart therefore has to make it forget earlier input.
  void Work() {
    std::unique_ptr<LzEncoder> encoder;
    int encoderLevel = 0;
    for (;;) {
      std::pair<std::size_t, std::size_t> next;
      {
        std::lock_guard lock(mutex_);
        // After a failure no further part is taken, but parts already being encoded run to their
        // end.
        if (stopped_ || taken_ == queue_.size()) return;
        next = queue_[taken_++];
      }
      ArchiveState& archive = archives_[next.first];
      const ArchiveOptions& options = *archive.target->options;
      if (!options.store && (!encoder || encoderLevel != options.level)) {
        encoder = std::make_unique<LzEncoder>(options.level);
        encoderLevel = options.level;
      }
      PartSink sink(*this, archive, next.second);
      std::string error;
      const bool ok = EncodePart(archive, next.second, options.store ? nullptr : encoder.get(), sink, &error);
      Complete(archive, next.second, ok, error);
    }
  }

  static bool EncodePart(const ArchiveState& archive, std::size_t index, LzEncoder* encoder, ArchiveSink& sink,
                         std::string* error) {
    const std::vector<ArchiveEntry>& entries = *archive.target->entries;
    const ArchiveOptions& options = *archive.target->options;
    const Plan& plan = archive.plan;
    const Part& part = plan.parts[index];
    if (encoder != nullptr && options.solid) {
      const std::uint64_t start = plan.positions[part.first];
      // With a reach of 1,048,575, a part starting at 3,000,000 needs history from 1,951,425 on.
      // An entry of 1,000,000 bytes at position 1,500,000 is then remembered without its first
      // 451,425 bytes, and entries ending at or before 1,951,425 are passed over.
      const std::uint64_t from = start > DictionaryReach ? start - DictionaryReach : 0;
      encoder->Forget(from);
      for (std::size_t j = 0; j < part.first; ++j) {
        const std::uint64_t end = plan.positions[j] + plan.sizes[j];
        if (plan.sizes[j] == 0 || end <= from) continue;
        const std::uint64_t skip = from > plan.positions[j] ? from - plan.positions[j] : 0;
        if (!RememberEntry(entries[j], skip, plan.sizes[j], *encoder, error)) return false;
      }
    }
    for (std::size_t i = part.first; i < part.last; ++i) {
      // Each file of a per-file archive starts with an empty dictionary, so matches must not reach
      // into the file before it.
      if (encoder != nullptr && !options.solid && plan.sizes[i] > 0) encoder->Forget(0);
      if (!EncodeEntry(entries[i], plan.sizes[i], options, encoder, sink, error)) return false;
    }
    return true;
  }

  // Parts may finish in any order. If 1 and 2 finish while 0 is still running, they are only
  // marked done; when 0 completes, its worker writes out 1 and 2 and leaves the head at 3.
  void Complete(ArchiveState& archive, std::size_t index, bool ok, const std::string& error) {
    std::unique_lock lock(mutex_);
    archive.parts[index].done = true;
    if (!ok) {
      Fail(archive, index, error);
      stopped_ = true;
      return;
    }
    // The earliest unfinished part hands its turn on, writing out every finished part behind it.
    while (archive.head == index && index < archive.parts.size() && archive.parts[index].done) {
      PartState& part = archive.parts[index];
      if (!part.through) {
        // The head still names this part during the write, so no other worker uses the sink. A
        // later part finishing meanwhile is only marked done, and the loop finds it after locking
        // again.
        lock.unlock();
        std::string writeError;
        const bool written = WriteHeld(part, *archive.target->sink, &writeError);
        lock.lock();
        if (!written) {
          Fail(archive, index, writeError);
          stopped_ = true;
          break;
        }
      }
      archive.head = ++index;
    }
  }

  // Called with mutex_ held. Several parts can fail before the workers stop: whether part 5 fails
  // before part 3 or after it, the error of part 3 is kept.
  void Fail(ArchiveState& archive, std::size_t index, const std::string& error) {
    if (archive.hasError && archive.errorPart < index) return;
    archive.hasError = true;
    archive.errorPart = index;
    archive.target->error = error;
  }

  std::vector<ArchiveTarget>& targets_;
  const int jobs_;
  const std::size_t budget_;
  std::vector<ArchiveState> archives_;
  std::vector<std::pair<std::size_t, std::size_t>> queue_;  // (archive, part), in order

  std::mutex mutex_;  // guards what follows, and the parts' turns
  std::size_t taken_ = 0;
  // Total bytes in the held vectors of all parts; spilled bytes do not count.
  std::size_t pending_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool WriteArchivesTo(std::vector<ArchiveTarget>& targets, int jobs, std::size_t budget) {
  return Writer(targets, jobs, budget).Run();
}

}  // namespace ace::encoding
