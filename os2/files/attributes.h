// Internal: OS/2 attributes and time stamps of files and directories.
//
// Read-only of a file is its host write permission; hidden, system, a cleared archive bit,
// directory attributes and a creation time other than the last-write time are kept in the
// system root's "attributes" table (an INI file), written through on every change. Entries
// that match the defaults (a file: archived; a directory: nothing) are not stored, so ordinary
// extraction never touches the table.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string_view>

#include "os2/bsedos.h"
#include "os2/emu/system.h"

namespace os2::emu::files {

constexpr ULONG AttributeMask = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

// The entry's host status: the one taken while resolving, or a fresh one. False when it is gone.
bool StatusOf(const ResolvedPath& path, struct stat& st);

// OS/2 attributes of an existing entry whose host status is st.
ULONG AttributesOf(const ResolvedPath& path, const struct stat& st);
bool IsReadOnly(const ResolvedPath& path, const struct stat& st);
// FILESTATUS3 of an existing entry.
APIRET QueryStatus(const ResolvedPath& path, FILESTATUS3& out);
// Sets RO/H/S/A (other bits ignored).
APIRET SetAttributes(const ResolvedPath& path, ULONG attributes);
// Sets the three time stamps; a date/time pair of zeros leaves that stamp unchanged.
APIRET SetTimes(const ResolvedPath& path, const FILESTATUS3& times);
// A new entry was created at path with these attributes (forgets what a deleted namesake left).
void NoteCreated(const ResolvedPath& path, ULONG attributes);
// The entry at path is gone.
void NoteDeleted(const ResolvedPath& path);
// Copies what the table keeps of one entry to another (DosCopy).
void CopyKeptAttributes(const ResolvedPath& from, const ResolvedPath& to);

// Local calendar time <-> OS/2 date and time (years 1980..2107; outside, the nearest end).
void ToFileTime(time_t t, FDATE& date, FTIME& time);
std::optional<time_t> FromFileTime(FDATE date, FTIME time);

}  // namespace os2::emu::files
