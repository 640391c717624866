// The CONFIG.SYS editor: applies the package header's three configuration lists (whole lines,
// SET variables, additions to KEY=a;b; list settings) to the boot drive's CONFIG.SYS. The file
// is loaded into a table of lines, the table is edited, and the table is written back in one
// piece. Every line removed, replaced or added is recorded in the install log, in the order of
// the edits.
//
// Writing back never truncates the file in place and never takes its name away: the table goes
// to a new file beside it (CONFIG.$$N), which carries the old file's hidden and system
// attributes and creation time, and a copy of that complete file then replaces CONFIG.SYS's
// content as a whole. Only on a drive without room for that copy is the new file renamed into
// place instead, with the old one moved aside to CONFIG.$$O for that moment and put back should
// the rename fail. A CONFIG.SYS that cannot be opened for writing (read-only, held by the
// system) is left exactly as it is. The log receives the edits' lines just before the file
// changes, so that no change goes unrecorded; when the file is not changed because it cannot be
// written, the new file cannot be written whole or the log cannot take the lines, nothing more
// is logged. Lines stand in the log for a change that did not happen only when the log ran out
// of room while taking them, or when neither the copy nor the rename could put the new file in
// place (the drive full and CONFIG.SYS's name refused).
#pragma once

#include <cstddef>

// The table of lines, each without its line end, in file order; every text is malloc'ed and
// owned by the table. It grows as needed: a CONFIG.SYS of any number of lines is kept whole.
struct ConfigLineTable {
  char** Lines;
  int Count;
  int Capacity;
};
extern ConfigLineTable ConfigLines;

// The path written into the log lines: the path LoadConfigLines was given, or the empty text
// when that file could not be opened. Paths longer than the buffer are cut to fit.
inline constexpr std::size_t ConfigFileNameSize = 400;
extern char ConfigFileName[ConfigFileNameSize];

// Applies header fields 10 (lines), 8 (SET variables) and 9 (list settings), in that order, to
// ConfigSysPath. Returns 0, or 1 when the file cannot be read (nothing changed, nothing logged)
// or cannot be written back (the file keeps its previous content).
int UpdateConfigSys();

// Empties the table and reads path ("rb") into it, line by line, lines of any length. A line
// ends at LF or CR LF (a CR at the very end of the file counts as a line end too); a last line
// without a line end is kept. A CR anywhere else stays in the line's text, which is written back
// byte for byte: the editor's comparisons and edits look only at the text before a line's first
// CR, and keep what follows it. Returns 0, or 1 when the file cannot be opened (ConfigFileName
// is then empty).
int LoadConfigLines(const char* path);

// Removes every line equal to `line`, ignoring case, noting each for the log as "<CFRemLine>";
// the other lines keep their order.
void RemoveEqualLines(const char* line);

// Adds `line` at the end of the table and notes it for the log as "<CFAddLine>".
void AppendConfigLine(const char* line);

// Looks for the first line that holds "SET " (anywhere, any case) followed, blanks left out, by
// name and "=". Such a line is replaced by "SET name=value" (value expanded) when mode is 1 and
// left alone otherwise; without one "SET name=value" is added at the end.
void MergeSetVariable(const char* name, const char* value, int mode);

// Looks for the first line that starts, blanks left out, with name and "=". If its value part
// does not contain the expanded value (ignoring case), ";" (unless the line ends with one), the
// value and ";" are appended to the line; without such a line "name=value;" is added at the end.
void AppendToListSetting(const char* name, const char* value);

// Writes the table to path, every line followed by CR LF, as described above, logging the
// edits' pending lines first; releases every text of the table. Returns 0, or 1 when path was not
// changed (it cannot be opened for writing, the new file cannot be written whole, the log cannot
// take the lines, or neither the copy nor the rename could put the new content in place).
int WriteConfigLines(const char* path);

// Clears up after a run that was ended while CONFIG.SYS was being written back: removes a
// leftover new file, and puts an old file moved aside back under CONFIG.SYS's name when the
// name is missing (copied back, else renamed back). When nothing can put it back, says where the
// previous content is, through an information box. Returns 0, or 1 in that case.
int RecoverConfigSys();

// Copies CONFIG.SYS to its backup CONFIG.GWQ, replacing an older backup even if read-only. The
// backup is a plain file (archived only) whatever CONFIG.SYS's attributes. Returns 0, or 1 when
// the copy failed.
int BackUpConfigSys();

// Ends text at its first CR or LF.
void CutAtLineEnd(char* text);

// Releases every text and empties the table.
void ClearConfigLines();
