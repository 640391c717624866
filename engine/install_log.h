// The install log: one block per installation run appended to TVINST.LOG on the boot drive,
// naming every directory, file, desktop object and CONFIG.SYS line the run created, and the
// rollback that reads the newest block of the current product back to delete its files.
//
// Every writer of the log goes through the functions below, so the line formats live in one
// place. Fields are joined with commas as they stand (no quoting); a field that may hold commas
// (a path, a CONFIG.SYS line) is always the last one of its line. Writes are not checked and the
// stream is not flushed between lines: the block is complete on disk once the stream is closed.
#pragma once

#include <cstdio>

#include "core/installer_state.h"

// The log file's path: the boot-drive-bound path of core/installer_state.h ("C:\OS2\INSTALL\TVINST.LOG"
// with the boot drive's letter).
extern const char* const InstallLog;

// LogStream (core/installer_state.h), the one open output stream of the log: null until the
// install thread opens it ("ab"), null again once EndInstallLog or RollBackInstallation has
// closed it. Never reopened in a run.

// 1 once RemoveLoggedFiles has run (also when it found nothing); EndInstallLog then writes
// nothing. Never cleared.
extern int LogRolledBack;

// Opens the log for appending into LogStream and writes the block header
// "[title]\r\n<Version>,version\r\n<Start>\r\n". Returns 0, or 1 when the log cannot be opened
// (LogStream stays null; what to do then is the caller's).
int OpenInstallLog(const char* title, const char* version);

// The block header alone, on the open LogStream.
void LogBlockHeader(const char* title, const char* version);

// "<NewDir>,path" and "<FileInst>,path" with the path as given. Nothing is written while
// LogStream is null.
void LogNewDir(const char* path);
void LogFileInst(const char* path);

// The same lines for a name taken from an archive: a name whose second character is ':' is
// written unchanged, any other is written behind %INSTALLPATH% (with one backslash between,
// none added when %INSTALLPATH% already ends with one).
void LogExtractedDir(const char* archiveName);
void LogExtractedFile(const char* archiveName);

// Desktop-object request lines, the record's items after substitution, empty items as empty
// fields.
void LogFolderAdd(const char* title, const char* iconFile, const char* location, const char* objectId,
                  const char* furtherSetup);
void LogProgramAdd(const char* title, const char* programFile, const char* iconFile, const char* location,
                   const char* objectId, const char* furtherSetup);
void LogShadowAdd(const char* title, const char* shadowed, const char* location, const char* objectId);
void LogObjectAdd(const char* title, const char* className, const char* location, const char* objectId,
                  const char* setup);

// CONFIG.SYS lines: "<CFRemLine>,file,line" when a line is dropped or before it is replaced,
// "<CFAddLine>,file,line" when one is added or after it has been replaced.
void LogConfigRemoved(const char* configFile, const char* line);
void LogConfigAdded(const char* configFile, const char* line);

// Ends the block with "<End>\r\n" and closes LogStream, unless LogRolledBack is set. Called when
// the completion page is created.
void EndInstallLog();

// For an abandoned installation: asks "Do you wish to delete the files that were already
// copied?" (Yes/No, system-modal, captioned with header field 2). On Yes it ends the block with
// "<Removed>\r\n<End>\r\n", closes LogStream, deletes the logged files (RemoveLoggedFiles), sets
// FilesDone to 0 and posts WMU_PROGRESS to WizardWindow.
void RollBackInstallation();

// Sets LogRolledBack, finds the newest block of this product and version in the log (a line
// beginning with '[' containing header field 0, directly followed by a "<Version>" line
// containing header field 1; plain case-sensitive substring tests, the last such pair in the
// file wins), and deletes the file of every "<FileInst>" line after it up to the block's first
// "<End>" line or the end of the file. For each such line FilesDone is decremented and
// WMU_PROGRESS is sent to WizardWindow. Directories, desktop objects and CONFIG.SYS lines are
// not undone. Lines are read whole whatever their length.
// Returns the number of "<FileInst>" lines handled (0 when the log cannot be read or no block
// matches).
int RemoveLoggedFiles();
