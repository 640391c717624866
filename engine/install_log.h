// The install log: one block per installation run appended to TVINST.LOG on the boot drive,
// naming every directory, file, desktop object and CONFIG.SYS line the run created, and the
// rollback that reads the newest block of the current product back to undo its files.
//
// Every writer of the log goes through the functions below, so the line formats live in one
// place. Fields are joined with commas as they stand (no quoting); a field that may hold commas
// (a path, a CONFIG.SYS line) is always the last one of its line. Each line reaches the file
// (one write to the system) before the writer returns, so a run that is killed leaves every
// line it wrote; a line that cannot be written whole (a full drive) is cut off again, so the
// file keeps only whole lines, and from then on the run writes no more lines.
//
// Before the installation replaces a file that exists, the file's old content (with its times
// and attributes) is kept in a folder beside the log, one folder per block named after the
// block's byte offset in the log (\OS2\INSTALL\TVINST.SAV\<offset>), each copy named after the
// number of the block's "<FileInst>" line that replaces it (1, 2, ...). So the log's format
// stays as other programs read it, and names never collide. The rollback puts these copies back
// instead of deleting the files; a finished installation removes them.
#pragma once

#include <cstdio>

#include "core/installer_state.h"

// The log file's path: the boot-drive-bound path of core/installer_state.h ("C:\OS2\INSTALL\TVINST.LOG"
// with the boot drive's letter).
extern const char* const InstallLog;

// LogStream (core/installer_state.h), the one open output stream of the log: null until the
// install thread opens it ("ab"), null again once EndInstallLog or RollBackInstallation has
// closed it. Never reopened in a run.

// 1 once a line of this run could not be written whole: the log was cut back to its last whole
// line and no further line is written. Cleared by OpenInstallLog.
extern int LogWriteFailed;

// 1 once RemoveLoggedFiles has run (also when it found nothing); EndInstallLog then writes
// nothing. Never cleared.
extern int LogRolledBack;

// Opens the log for appending into LogStream and writes the block header
// "[title]\r\n<Version>,version\r\n<Start>\r\n". Returns 0, or 1 when the log cannot be opened
// (LogStream stays null; what to do then is the caller's).
int OpenInstallLog(const char* title, const char* version);

// The block header alone, on the open LogStream.
int LogBlockHeader(const char* title, const char* version);

// Every writer below returns 0 when its line was written (or there is no stream: nothing to
// write) and 1 when it was not (LogWriteFailed is then set).

// "<NewDir>,path" and "<FileInst>,path" with the path as given. Nothing is written while
// LogStream is null.
int LogNewDir(const char* path);
int LogFileInst(const char* path);

// The same lines for a name taken from an archive: a name whose second character is ':' is
// written unchanged, any other is written behind %INSTALLPATH% (with one backslash between,
// none added when %INSTALLPATH% already ends with one).
int LogExtractedDir(const char* archiveName);
int LogExtractedFile(const char* archiveName);

// Desktop-object request lines, the record's items after substitution, empty items as empty
// fields.
int LogFolderAdd(const char* title, const char* iconFile, const char* location, const char* objectId,
                 const char* furtherSetup);
int LogProgramAdd(const char* title, const char* programFile, const char* iconFile, const char* location,
                  const char* objectId, const char* furtherSetup);
int LogShadowAdd(const char* title, const char* shadowed, const char* location, const char* objectId);
int LogObjectAdd(const char* title, const char* className, const char* location, const char* objectId,
                 const char* setup);

// CONFIG.SYS lines: "<CFRemLine>,file,line" when a line is dropped or before it is replaced,
// "<CFAddLine>,file,line" when one is added or after it has been replaced.
int LogConfigRemoved(const char* configFile, const char* line);
int LogConfigAdded(const char* configFile, const char* line);

// Shows "Could not write to the install log \"%s\"." with the log's path through the error
// reporter (which marks the installation aborted), once per run however often it is called.
void ReportLogWriteFailure();

// Before a file that exists is replaced: keeps its content, times and attributes as the copy of
// the block's next "<FileInst>" line. Returns 0 when the copy is made or no block is open (no
// log stream: nothing could name the copy), 1 when it cannot be made (nothing is left behind;
// the file must not be replaced then).
int SaveReplacedFile(const char* path);
// The next "<FileInst>" line was not written after all: the copy SaveReplacedFile made goes.
void DiscardUnloggedCopy();
// The same, when the file was already removed: the copy is put back under path.
void RestoreUnloggedCopy(const char* path);

// Ends the block with "<End>\r\n" and closes LogStream, unless LogRolledBack is set. A finished
// installation (InstallStatus finished) then removes the block's saved copies; after an
// abandoned one they stay, since the files they were kept for may be gone. Called when the
// completion page is created.
void EndInstallLog();

// For an abandoned installation: asks "Do you wish to delete the files that were already
// copied?" (Yes/No, system-modal, captioned with header field 2). On Yes it ends the block with
// "<Removed>\r\n<End>\r\n", closes LogStream, deletes the logged files (RemoveLoggedFiles), sets
// FilesDone to 0 and posts WMU_PROGRESS to WizardWindow.
void RollBackInstallation();

// Sets LogRolledBack, finds the newest block of this product and version in the log (a line
// beginning with '[' containing header field 0, directly followed by a "<Version>" line
// containing header field 1; plain case-sensitive substring tests, the last such pair in the
// file wins), and undoes every "<FileInst>" line after it up to the block's first "<End>" line
// or the end of the file, the last line first: a file whose old content was kept is put back
// (content, times, attributes), any other is deleted. Undoing from the last line on puts the
// oldest content back last when one path was replaced twice in the block. For each such line
// FilesDone is decremented and WMU_PROGRESS is sent to WizardWindow. Then the block's saved
// copies are removed. Directories, desktop objects and CONFIG.SYS lines are not undone. Lines
// are read whole whatever their length.
// Returns the number of "<FileInst>" lines handled (0 when the log cannot be read or no block
// matches).
int RemoveLoggedFiles();
