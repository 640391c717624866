/*
 * Creates the desktop folders, programs, shadows and other objects that the package header lists,
 * and logs each record. A list has its variables expanded, is split at commas into records of
 * fixed width, and each record goes to a creation function, which builds a setup string for
 * WinCreateObject, and then to the matching log function.
 */
#include "engine/desktop_objects.h"

#include <array>
#include <cstdlib>
#include <string>

#include "engine/install_log.h"
#include "os2/pmwp.h"
#include "package/header.h"
#include "package/variables.h"

namespace {

// Covers both a list pointer that is null and a record item, which arrives as an empty text when
// left out.
bool Given(const char* item) { return item != nullptr && item[0] != '\0'; }

// Variables substituted in the whole list. Variable names hold no commas, so expanding each
// comma-separated piece on its own gives the same text as expanding the list at once, without
// the length limit of a single expansion.
std::string ExpandList(const char* list) {
  std::string expanded;
  std::string piece;
  auto flush = [&] {
    // The caller owns the returned text; a null result adds nothing, and freeing null is harmless.
    char* text = ExpandVariables(piece.c_str());
    if (text != nullptr) expanded += text;
    std::free(text);
    piece.clear();
  };
  for (const char* p = list; *p != '\0'; ++p) {
    if (*p == ',') {
      flush();
      expanded += ',';
    } else {
      piece += *p;
    }
  }
  // The last piece has no comma after it, so the loop has not expanded it yet.
  flush();
  return expanded;
}

// Splits the list into records of N items. A record ends at the comma after its last item;
// whatever follows the last such comma, even nothing, is handled as one more record.
template <std::size_t N, typename Handler>
void ForEachRecord(const std::string& list, Handler handle) {
  // With N = 4, "A,B,C,D,E" gives {A,B,C,D} and then {E,"","",""}. An empty item keeps its place:
  // "A,,C" leaves item 1 empty.
  std::array<std::string, N> items;
  std::size_t item = 0;
  for (char c : list) {
    if (c != ',') {
      items[item] += c;
    } else if (item + 1 < N) {
      ++item;
    } else {
      handle(items);
      // Characters are appended to the items, so without this the next record would continue the
      // old texts.
      items = {};
      item = 0;
    }
  }
  handle(items);
}

template <std::size_t N, typename Handler>
void ForEachListRecord(const char* list, Handler handle) {
  // Without this check an empty list would still call the handler once, with every item empty.
  if (!Given(list)) return;
  ForEachRecord<N>(ExpandList(list), handle);
}

}  // namespace

// The setup string is made of KEY=value parts joined by semicolons: icon "a.ico" and id "<X>" give
// "ICONFILE=a.ico;OBJECTID=<X>". Parts that are not given are left out.
HOBJECT CreateFolder(const char* title, const char* iconFile, const char* location, const char* objectId,
                     const char* furtherSetup) {
  std::string setup;
  if (Given(iconFile)) setup += std::string("ICONFILE=") + iconFile;
  if (Given(objectId)) setup += std::string(";OBJECTID=") + objectId;
  if (Given(furtherSetup)) setup += std::string(";") + furtherSetup;
  return WinCreateObject("WPFolder", title, setup.c_str(), location, CO_UPDATEIFEXISTS);
}

HOBJECT CreateProgram(const char* title, const char* programFile, const char* iconFile, const char* location,
                      const char* objectId, const char* furtherSetup) {
  // EXENAME is written even when empty, so every later part can begin with its own semicolon.
  std::string setup = std::string("EXENAME=") + programFile;
  if (Given(iconFile)) setup += std::string(";ICONFILE=") + iconFile;
  if (Given(objectId)) setup += std::string(";OBJECTID=") + objectId;
  if (Given(furtherSetup)) setup += std::string(";") + furtherSetup;
  return WinCreateObject("WPProgram", title, setup.c_str(), location, CO_UPDATEIFEXISTS);
}

HOBJECT CreateShadow(const char* title, const char* shadowed, const char* location, const char* objectId) {
  std::string setup = std::string("SHADOWID=") + shadowed;
  if (Given(objectId)) setup += std::string(";OBJECTID=") + objectId;
  setup += ";";
  return WinCreateObject("WPShadow", title, setup.c_str(), location, CO_UPDATEIFEXISTS);
}

HOBJECT CreateClassObject(const char* title, const char* className, const char* location, const char* objectId,
                          const char* setup) {
  // Here the class comes from the list, so there may be none. The empty record after a list's
  // closing comma ends here without a call to the system.
  if (!Given(className)) return NULLHANDLE;
  std::string settings;
  if (Given(objectId)) settings += std::string("OBJECTID=") + objectId;
  // The semicolon is needed only between two parts; a setup text without an object id stands
  // alone.
  if (Given(setup)) settings += (Given(objectId) ? ";" : "") + std::string(setup);
  return WinCreateObject(className, title, settings.c_str(), location, CO_UPDATEIFEXISTS);
}

// Folders come first, so that objects made later can name them as their location. Each width
// equals the number of items its handler reads; changing one without the other would shift every
// following record. The log receives the same expanded items as the creation.
void CreateDesktopObjects() {
  const SelfinstallerHeaderRecord& header = SelfinstallerHeader;
  ForEachListRecord<5>(header.Folders, [](const auto& r) {
    CreateFolder(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str());
    LogFolderAdd(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str());
  });
  ForEachListRecord<6>(header.Programs, [](const auto& r) {
    CreateProgram(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str(), r[5].c_str());
    LogProgramAdd(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str(), r[5].c_str());
  });
  ForEachListRecord<4>(header.Shadows, [](const auto& r) {
    CreateShadow(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str());
    LogShadowAdd(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str());
  });
  ForEachListRecord<5>(header.Objects, [](const auto& r) {
    CreateClassObject(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str());
    LogObjectAdd(r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str());
  });
}
