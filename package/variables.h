// The text replacement built on the sixteen %NAME% installer variables, whose values and table
// are core's (core/install_variables.h, included here for the callers that expand and set them).
#pragma once

#include <cstddef>

#include "core/install_variables.h"
#include "os2/os2def.h"

inline constexpr std::size_t ExpandedTextSize = 4096;

// Every variable name in text replaced by its value, entries applied in table order. Returns a
// malloc'ed text the caller frees with free(). Expanded texts hold at most 4095 characters;
// a longer result is cut at 4095 characters.
char* ExpandVariables(const char* text);

// Copy of text with every occurrence of name (left to right, no overlap, inserted values not
// searched again) replaced by value. An empty name replaces nothing. Returns a malloc'ed text of
// at most 4095 characters (cut there), the caller frees it with free().
char* ReplaceText(const char* text, const char* name, const char* value);

// Makes the boot drive's root directory (%BOOTDRIVE%:\, upper case) the current drive and
// directory. Returns the result of DosSetCurrentDir.
APIRET ChangeToBootRoot();
