// Internal: one archive entry into its block (file header and data area), read and encoded in
// pieces; and the main header. The entry's bytes come from memory or from its host file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ace/archive_sink.h"
#include "ace/encoder.h"
#include "ace/lz_encoder.h"

namespace ace::encoding {

bool WriteMainHeader(const ArchiveOptions& options, ArchiveSink& sink, std::string* error);

// The entry's size as the archive will hold it (0 for a directory); false with *error set when
// its host file cannot be looked at.
bool EntrySize(const ArchiveEntry& entry, std::uint64_t* size, std::string* error);

// Writes the entry's block. `size` is what EntrySize said: the bytes read must come to it, or
// the file changed while it was archived. `encoder` (null when every file is stored) holds
// the dictionary's history before this file and is left holding the file as well.
bool EncodeEntry(const ArchiveEntry& entry, std::uint64_t size, const ArchiveOptions& options, LzEncoder* encoder,
                 ArchiveSink& sink, std::string* error);

// Gives the encoder bytes [from, size) of an earlier file of a solid archive as history (the
// end of that file, its last byte included).
bool RememberEntry(const ArchiveEntry& entry, std::uint64_t from, std::uint64_t size, LzEncoder& encoder,
                   std::string* error);

}  // namespace ace::encoding
