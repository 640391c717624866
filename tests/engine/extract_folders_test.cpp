// The folders in front of an extracted file: one query of the destination decides whether they
// need creating; whatever that query passes over, the per-level creation still sees, so the
// folders created and their log lines are those of testing every level.
#include <string>

#include "core/install_variables.h"
#include "engine/extract.h"
#include "extraction_fixture.h"
#include "os2/bsedos.h"

namespace extraction_test {
namespace {

TEST_F(ExtractionTest, FilesInExistingAndMissingFoldersLogEachNewFolderOnce) {
  ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  ASSERT_EQ(DosCreateDir("C:\\GWQ\\docs", nullptr), NO_ERROR);
  Extract({File("USERDIR\\docs\\a.txt", "a"), File("USERDIR\\docs\\b.txt", "b"),
           File("USERDIR\\new\\deeper\\c.txt", "c"), File("USERDIR\\new\\d.txt", "d"),
           File("USERDIR\\DOCS\\e.txt", "e")});
  EXPECT_EQ(LogText(),
            "<FileInst>,C:\\GWQ\\docs\\a.txt\r\n"
            "<FileInst>,C:\\GWQ\\docs\\b.txt\r\n"
            "<NewDir>,C:\\GWQ\\new\r\n"
            "<NewDir>,C:\\GWQ\\new\\deeper\r\n"
            "<FileInst>,C:\\GWQ\\new\\deeper\\c.txt\r\n"
            "<FileInst>,C:\\GWQ\\new\\d.txt\r\n"
            "<FileInst>,C:\\GWQ\\DOCS\\e.txt\r\n");
  EXPECT_EQ(ReadHost('C', "GWQ\\docs\\e.txt"), "e");  // the folder in its stored case
  EXPECT_EQ(ReadHost('C', "GWQ\\new\\deeper\\c.txt"), "c");
}

TEST_F(ExtractionTest, AFolderThatADotDotNamePassesOverIsStillCreated) {
  ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  ASSERT_EQ(DosCreateDir("C:\\GWQ\\docs", nullptr), NO_ERROR);
  // The file resolves to C:\GWQ\docs\a.txt, whose folder exists; the level "skipped" does not.
  Extract({File("USERDIR\\skipped\\..\\docs\\a.txt", "a")});
  EXPECT_EQ(LogText(),
            "<NewDir>,C:\\GWQ\\skipped\r\n"
            "<FileInst>,C:\\GWQ\\skipped\\..\\docs\\a.txt\r\n");
  EXPECT_TRUE(ExistsHost('C', "GWQ\\skipped"));
  EXPECT_EQ(ReadHost('C', "GWQ\\docs\\a.txt"), "a");
}

}  // namespace
}  // namespace extraction_test
