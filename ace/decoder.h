// Decoding the data area of a file block: method 0 (stored) and method 1 (LZ77 with blocks of
// Huffman-coded symbols) through a ring dictionary of 2^exponent bytes. In a solid archive the
// dictionary carries over from file to file, so every file must be decoded in order.
//
// Per extraction call: AllocateDictionary once (after the reader's buffers), then per file
// block BeginFileDecoding and DecodeChunk until it returns 0; FileCheckRegister then holds the
// check over every byte returned, to compare with the file header's check. ReleaseDictionary at
// the end. Decoding never reads or writes outside the dictionary, the packed buffer or its
// tables, whatever the packed data holds.
#pragma once

#include <cstdint>

#include "ace/check.h"

// The chunk size the extraction driver uses; DecodeChunk returns at most capacity - 1 bytes.
inline constexpr int ChunkCapacity = 2048;
// A ring smaller than one chunk cannot be read out in one piece; allocation stops here.
inline constexpr int SmallestDictionaryExponent = 11;

extern AceCheckRegister FileCheckRegister;

struct DictionaryState {
  std::uint8_t* bytes = nullptr;
  std::int16_t exponent = 0;
  std::uint32_t size = 0;
  std::uint32_t mask = 0;
  std::uint32_t position = 0;
};
extern DictionaryState Dictionary;

// Tries 2^20 bytes and halves while that fails. When not even 2^11 bytes can be had, sets
// ExtractError to ExtractMemory and returns false.
bool AllocateDictionary();
void ReleaseDictionary();

// Starts the file whose header the reader has just read (HeaderRecord.file). Reports and sets
// ExtractError for encrypted files and for dictionaries larger than the allocated one.
void BeginFileDecoding();

// Places the next decoded bytes of the file in destination (capacity bytes, normally
// ChunkCapacity) and returns their count; 0 at the end of the file or after an error.
int DecodeChunk(std::uint8_t* destination, int capacity);

// The symbol loop is built for any processor and, on x86-64, once more for processors with BMI2,
// the tables' fill once more for processors with AVX-512 (F, BW, VL), and the width sort's
// partitions once more for AVX-512 as well (ace/code_table.h); the fastest builds this processor
// runs are used unless a test or benchmark asks for the portable ones, which this chooses for all
// three.
enum class SymbolLoop { Fastest, Portable };
void UseSymbolLoop(SymbolLoop loop);

// Returns every decoder variable (tables, history, counters, dictionary reference) to zero;
// frees nothing.
void ResetDecoderState();
