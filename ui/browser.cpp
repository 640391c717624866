// The destination page's drive list, directory container and entry field.
#include "ui/browser.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/drives.h"
#include "core/ids.h"
#include "core/install_variables.h"
#include "core/installer_state.h"
#include "os2/bsedos.h"
#include "os2/pmwin.h"
#include "ui/messages.h"
#include "ui/wizard_links.h"

// The handlers below edit this in place and keep one form: a root ends in its backslash ("C:\"), a
// deeper directory does not ("C:\OS2").
char BrowsePath[BrowsePathSize] = "C:\\";
int DriveTable[MaxListedDrives];
int DriveTableCount = 0;

namespace {

constexpr int FirstDrive = 3;  // C
constexpr int LastDrive = 26;  // Z
// MUST_HAVE_DIRECTORY restricts the search to directories; FILE_DIRECTORY alone would only add
// them to the ordinary files.
constexpr ULONG DirectoryAttributes = MUST_HAVE_DIRECTORY | FILE_DIRECTORY;
constexpr LONG SplitBarPosition = 150;
constexpr LONG MiniIconSize = 15;

// One pointer serves all the records, so it may be destroyed only when no container shows it any
// more.
HPOINTER FolderIcon = NULLHANDLE;

// The names the records show. Each record has its own copy; the copies of a filling live until
// the next filling has removed those records (the container frees the records, not the texts).
std::vector<std::unique_ptr<char[]>> RecordNames;

// The returned address stays good while RecordNames grows, since the vector moves its unique_ptrs
// and not the characters they own.
char* KeepName(const char* name) {
  std::size_t size = std::strlen(name) + 1;
  RecordNames.emplace_back(new char[size]);
  std::memcpy(RecordNames.back().get(), name, size);
  return RecordNames.back().get();
}

// Valid only for records allocated with sizeof(DirectoryRecordFields) extra bytes, which lie
// directly behind the RECORDCORE.
DirectoryRecordFields* FieldsOf(RECORDCORE* record) {
  return reinterpret_cast<DirectoryRecordFields*>(reinterpret_cast<char*>(record) + sizeof(RECORDCORE));
}

bool EndsWithBackslash(const char* path) {
  std::size_t length = std::strlen(path);
  return length > 0 && path[length - 1] == '\\';
}

void ShowBrowsePath(HWND page) { WinSetDlgItemText(page, IDC_DESTINATION, BrowsePath); }

// `offset` counts from the start of the RECORDCORE, so a column showing one of the extra fields
// needs sizeof(RECORDCORE) added.
void FillField(FIELDINFO* field, ULONG data, const char* title, ULONG offset) {
  field->flData = data;
  field->flTitle = CFA_FITITLEREADONLY;
  field->pTitleData = const_cast<char*>(title);
  field->offStruct = offset;
}

// Walks the subdirectories of `pattern` (one entry per call) and hands every name but "." to
// `visit`, which returns false to stop early.
template <typename Visit>
void ForEachSubdirectory(const char* pattern, Visit visit) {
  HDIR handle = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  APIRET rc = DosFindFirst(pattern, &handle, DirectoryAttributes, &found, sizeof found, &count, FIL_STANDARD);
  while (rc == 0) {
    // ".." does reach `visit`: its record is the user's way up, handled in
    // DestinationRecordEntered.
    if (std::strcmp(found.achName, ".") != 0 && !visit(found.achName)) break;
    // DosFindNext overwrites the count with the number of entries it found, so the request for one
    // entry is renewed before the call.
    count = 1;
    rc = DosFindNext(handle, &found, sizeof found, &count);
  }
  DosFindClose(handle);
}

}  // namespace

void SetUpDirectoryContainer(HWND container) {
  auto* fields =
      static_cast<FIELDINFO*>(PVOIDFROMMR(WinSendMsg(container, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(2), MPVOID)));
  if (!fields) {
    ReportNotice("Error creating Directory container!");
    return;
  }
  FIELDINFO* iconColumn = fields;
  FIELDINFO* nameColumn = fields->pNextFieldInfo;
  FillField(iconColumn, CFA_BITMAPORICON | CFA_CENTER | CFA_SEPARATOR | CFA_HORZSEPARATOR, "Icon",
            sizeof(RECORDCORE) + offsetof(DirectoryRecordFields, Icon));
  FillField(nameColumn, CFA_STRING | CFA_LEFT | CFA_HORZSEPARATOR, "Name",
            sizeof(RECORDCORE) + offsetof(DirectoryRecordFields, Name));

  // CM_SETCNRINFO takes only the fields named by the CMA_ flags, so the others may stay zero.
  // pFieldInfoLast is the last column left of the split bar; naming the Name column puts both
  // columns on that side.
  CNRINFO info{};
  info.cb = sizeof info;
  info.pFieldInfoLast = nameColumn;
  info.flWindowAttr = CV_DETAIL | CV_MINI;
  info.slBitmapOrIcon.cx = MiniIconSize;
  info.slBitmapOrIcon.cy = MiniIconSize;
  info.xVertSplitbar = SplitBarPosition;
  WinSendMsg(container, CM_SETCNRINFO, MPFROMP(&info),
             MPFROMLONG(CMA_PFIELDINFOLAST | CMA_FLWINDOWATTR | CMA_SLBITMAPORICON | CMA_XVERTSPLITBAR));

  FIELDINFOINSERT insert{};
  insert.cb = sizeof insert;
  insert.pFieldInfoOrder = reinterpret_cast<FIELDINFO*>(CMA_FIRST);
  insert.fInvalidateFieldInfo = FALSE;
  insert.cFieldInfoInsert = 2;
  WinSendMsg(container, CM_INSERTDETAILFIELDINFO, MPFROMP(fields), MPFROMP(&insert));
}

// Walks the directory twice: the first pass counts the names, because CM_ALLOCRECORD wants the
// number of records up front, and the second fills the linked records it returned. Without any
// name the container stays empty and a notice appears.
void FillDirectoryContainer(HWND container) {
  // The longest path has 399 characters; with "\*" and the terminator that makes 402. "C:\" gives
  // "C:\*" and "C:\OS2" gives "C:\OS2\*".
  char pattern[BrowsePathSize + 2];
  std::snprintf(pattern, sizeof pattern, "%s%s", BrowsePath, EndsWithBackslash(BrowsePath) ? "*" : "\\*");

  // A count of 0 means all records. They must go before their names do, as a record still in the
  // container points at its text.
  WinSendMsg(container, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE));
  RecordNames.clear();

  ULONG wanted = 0;
  ForEachSubdirectory(pattern, [&](const char*) {
    ++wanted;
    return true;
  });

  auto* first = static_cast<RECORDCORE*>(PVOIDFROMMR(
      WinSendMsg(container, CM_ALLOCRECORD, MPFROMLONG(sizeof(DirectoryRecordFields)), MPFROMLONG(wanted))));
  if (!first || wanted == 0) {
    ReportNotice("Error populating directory");
    return;
  }

  RECORDCORE* next = first;
  ULONG filled = 0;
  // The directory can change between the two passes. Surplus names are ignored once the records
  // run out, and if there are fewer names, only the `filled` records are inserted.
  ForEachSubdirectory(pattern, [&](const char* name) {
    if (!next) return false;
    char* copy = KeepName(name);
    DirectoryRecordFields* fields = FieldsOf(next);
    next->hptrIcon = FolderIcon;
    // The icon, text and name views and the Name column all share this one copy.
    next->pszIcon = copy;
    next->pszText = copy;
    next->pszName = copy;
    fields->Icon = FolderIcon;
    fields->Name = copy;
    ++filled;
    next = next->preccNextRecord;
    return next != nullptr;
  });

  RECORDINSERT insert{};
  insert.cb = sizeof insert;
  insert.pRecordOrder = reinterpret_cast<RECORDCORE*>(CMA_END);
  insert.pRecordParent = nullptr;
  insert.fInvalidateRecord = TRUE;
  insert.zOrder = CMA_TOP;
  insert.cRecordsInsert = filled;
  WinSendMsg(container, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&insert));
}

void DestinationPageCreated(HWND page) {
  // The records of an earlier visit went with that page's container.
  if (FolderIcon) WinDestroyPointer(FolderIcon);
  FolderIcon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_FOLDER_SMALL);

  HWND drives = WinWindowFromID(page, IDC_DRIVES);
  DriveTableCount = 0;
  bool bootDriveSelected = false;
  for (int drive = FirstDrive; drive <= LastDrive; ++drive) {
    ULONG megabytes = FreeMegabytes(drive);
    if (megabytes < MinimumDriveMegabytes) continue;
    // Drive 3 gives 64 + 3 = 67, the letter C.
    const char letter = static_cast<char>(64 + drive);
    // Drives with too little room get no item, so an item's index alone does not tell its drive.
    // This table grows in step with the list and maps the index back: if C is left out, item 0 is
    // drive 4. Drives 3 to 26 need at most its 24 entries.
    DriveTable[DriveTableCount++] = drive;
    char item[64];
    std::snprintf(item, sizeof item, "Drive %c: %lu megabytes free.", letter, static_cast<unsigned long>(megabytes));
    LONG index = LONGFROMMR(WinSendMsg(drives, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item)));
    if (letter == BootDrive[0]) {
      WinSendMsg(drives, LM_SELECTITEM, MPFROMSHORT(index), MPFROMSHORT(TRUE));
      bootDriveSelected = true;
    }
  }
  if (!bootDriveSelected) WinSendMsg(drives, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));

  HWND container = WinWindowFromID(page, IDC_DIRECTORIES);
  SetUpDirectoryContainer(container);
  FillDirectoryContainer(container);
  WinSetDlgItemText(page, IDC_DESTINATION, PreviousInstallDirectory());
}

void DestinationDriveChanged(HWND page) {
  // With nothing selected the answer is LIT_NONE (-1), which the range check rejects.
  SHORT item = SHORT1FROMMR(WinSendDlgItemMsg(page, IDC_DRIVES, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
  if (item < 0 || item >= DriveTableCount) return;
  BrowsePath[0] = static_cast<char>(64 + DriveTable[item]);
  FillDirectoryContainer(WinWindowFromID(page, IDC_DIRECTORIES));
  ShowBrowsePath(page);
}

void DestinationRecordEntered(HWND page, RECORDCORE* record) {
  const char* name = FieldsOf(record)->Name;
  if (!name) return;
  if (std::strcmp(name, "..") == 0) {
    // Cuts the path at its last backslash: "C:\OS2\BIN" becomes "C:\OS2".
    for (std::size_t i = std::strlen(BrowsePath); i >= 1; --i) {
      if (BrowsePath[i] == '\\') {
        BrowsePath[i] = '\0';
        break;
      }
    }
    // Going up from "C:\OS2", or from "C:\" itself, leaves "C:", which means the drive's current
    // directory; the backslash makes it the root again.
    if (std::strlen(BrowsePath) == 2 && BrowsePath[1] == ':') std::strcat(BrowsePath, "\\");
  } else {
    const char* separator = EndsWithBackslash(BrowsePath) ? "" : "\\";
    // A path that would not fit the buffer is not entered.
    if (std::strlen(BrowsePath) + std::strlen(separator) + std::strlen(name) >= BrowsePathSize) return;
    std::strcat(BrowsePath, separator);
    std::strcat(BrowsePath, name);
  }
  FillDirectoryContainer(WinWindowFromID(page, IDC_DIRECTORIES));
  ShowBrowsePath(page);
}

void ReadDestination(HWND page) {
  WinQueryWindowText(WinWindowFromID(page, IDC_DESTINATION), static_cast<LONG>(PathValueSize), UserPath);
  std::size_t length = std::strlen(UserPath);
  // "C:\APPS\" becomes "C:\APPS". The length test keeps an empty field from being indexed before
  // its first character.
  if (length > 0 && UserPath[length - 1] == '\\') UserPath[length - 1] = '\0';
}
