/*
 * Checks the desktop object store by creating, updating, replacing and destroying objects through
 * os2::wps and reading them back by ID, as a list or as a printed tree. The fixture holds an
 * emulated system whose root directory is passed to nearly every call, and gtest builds a new
 * fixture for each test, so handles and objects are not shared between tests. A table of requests
 * covers what creation accepts and refuses. The other tests first build a small tree of objects,
 * then check handles, titles, setup strings and object counts, because a wrong count reveals
 * objects lost or left behind.
 */
#include "os2/wps/store.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os2/pmwp.h"
#include "tests/engine/emulated_system.h"

namespace {

using os2::wps::CreateObject;
using os2::wps::FindObject;
using os2::wps::ListObjects;
using records_test::EmulatedSystem;

class StoreTest : public ::testing::Test {
 protected:
  // The default flag lets a test repeat an ID without being refused; tests about other collision
  // rules pass their own flag.
  uint32_t Create(const std::string& cls, const std::string& title, const std::string& setup,
                  const std::string& location, uint32_t flags = CO_UPDATEIFEXISTS) {
    return CreateObject(system.root(), cls, title, setup, location, flags);
  }
  EmulatedSystem system;
};

// One row of the table: the arguments of a single creation and whether it must yield a handle.
struct Request {
  const char* what;
  std::string className, title, setup, location;
  uint32_t flags;
  bool accepted;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Request;
// without it a failing row would be shown as raw bytes.
void PrintTo(const Request& r, std::ostream* out) { *out << r.what; }

class CreateRequestTest : public StoreTest, public ::testing::WithParamInterface<Request> {};

// Each request goes to a desktop that holds the folder <F> and the program <P>.
TEST_P(CreateRequestTest, IsAcceptedOrRefusedWithNoHandle) {
  const Request& r = GetParam();
  // Both objects must exist before the request runs: rows use <F> as a location, <P> as a
  // non-folder, and the final count builds on these two.
  ASSERT_NE(Create("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>"), 0u);
  ASSERT_NE(Create("WPProgram", "P", "EXENAME=x.exe;OBJECTID=<P>", "<WP_DESKTOP>"), 0u);
  uint32_t handle = Create(r.className, r.title, r.setup, r.location, r.flags);
  EXPECT_EQ(handle != 0, r.accepted) << r.what;
  // The count catches a refusal that still stored something: two objects before, so three after an
  // accepted request and two after a refused one.
  EXPECT_EQ(ListObjects(system.root()).size(), r.accepted ? 3u : 2u) << r.what;
}

// Accepted rows use CO_FAILIFEXISTS with IDs that are new or absent, so none can pass by updating
// an existing object. Refused rows mostly use CO_UPDATEIFEXISTS, which leaves the fault named in
// the row as the reason for refusal.
INSTANTIATE_TEST_SUITE_P(
    Requests, CreateRequestTest,
    ::testing::Values(
        Request{"a folder on the desktop", "WPFolder", "G", "OBJECTID=<G>", "<WP_DESKTOP>", CO_FAILIFEXISTS, true},
        Request{"system folder IDs ignore case", "WPProgram", "Q", "", "<wp_os2sys>", CO_FAILIFEXISTS, true},
        Request{"in another system folder", "WPUrl", "U", "URL=x;", "<WP_CONFIG>", CO_FAILIFEXISTS, true},
        Request{"in a created folder", "WPShadow", "S", "SHADOWID=<P>;", "<F>", CO_FAILIFEXISTS, true},
        Request{"a data file class", "WPDataFile", "D", "", "<WP_INFO>", CO_FAILIFEXISTS, true},
        Request{"unregistered class", "WPNoSuchClass", "X", "", "<WP_DESKTOP>", CO_UPDATEIFEXISTS, false},
        Request{"class names compare exactly", "wpfolder", "X", "", "<WP_DESKTOP>", CO_UPDATEIFEXISTS, false},
        Request{"empty class", "", "X", "", "<WP_DESKTOP>", CO_UPDATEIFEXISTS, false},
        Request{"empty title", "WPFolder", "", "", "<WP_DESKTOP>", CO_UPDATEIFEXISTS, false},
        Request{"unknown location", "WPFolder", "X", "", "<NOWHERE_KNOWN>", CO_UPDATEIFEXISTS, false},
        Request{"empty location", "WPFolder", "X", "", "", CO_UPDATEIFEXISTS, false},
        Request{"a program is no folder", "WPFolder", "X", "", "<P>", CO_UPDATEIFEXISTS, false},
        Request{"an existing ID with CO_FAILIFEXISTS", "WPFolder", "F2", "OBJECTID=<F>", "<WP_DESKTOP>",
                CO_FAILIFEXISTS, false},
        Request{"a system folder's ID cannot be taken", "WPFolder", "D", "OBJECTID=<WP_DESKTOP>", "<WP_DESKTOP>",
                CO_UPDATEIFEXISTS, false},
        Request{"unknown flags", "WPFolder", "X", "", "<WP_DESKTOP>", 7u, false}));

TEST_F(StoreTest, UpdateKeepsHandleAndLocationAndAppliesTheNewSettings) {
  uint32_t first = Create("WPProgram", "Old", "EXENAME=a.exe;OBJECTID=<P>;STARTUPDIR=C:\\", "<WP_DESKTOP>");
  ASSERT_NE(first, 0u);
  ASSERT_NE(Create("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>"), 0u);
  // The ID comes back in lower case and with another location: the match must ignore case, and the
  // object must stay where it was.
  uint32_t second = Create("WPProgram", "New", "EXENAME=b.exe;OBJECTID=<p>;", "<F>", CO_UPDATEIFEXISTS);
  EXPECT_EQ(second, first);
  auto object = FindObject(system.root(), "<P>");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->title, "New");
  // The merge works key by key: EXENAME and OBJECTID are in the new setup, so their old settings
  // go, while STARTUPDIR is not and stays in front. The new string then follows unchanged, with
  // its <p> and its closing semicolon.
  EXPECT_EQ(object->setup, "STARTUPDIR=C:\\;EXENAME=b.exe;OBJECTID=<p>;");
  EXPECT_EQ(object->location, "<WP_DESKTOP>");
  EXPECT_EQ(ListObjects(system.root()).size(), 2u);
}

// Unlike an update, a replacement gets a new handle, and the program inside the old folder does
// not move to the new one, so two objects become one.
TEST_F(StoreTest, ReplaceMakesANewObjectAndDropsTheOldOneWithItsContents) {
  uint32_t folder = Create("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>");
  ASSERT_NE(Create("WPProgram", "Inside", "OBJECTID=<IN>", "<F>"), 0u);
  uint32_t replaced = Create("WPFolder", "F2", "OBJECTID=<F>", "<WP_DESKTOP>", CO_REPLACEIFEXISTS);
  EXPECT_NE(replaced, 0u);
  EXPECT_NE(replaced, folder);
  auto objects = ListObjects(system.root());
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].title, "F2");
}

// With no OBJECTID there is nothing to match, so even CO_UPDATEIFEXISTS adds a second object with
// the same class, title and setup.
TEST_F(StoreTest, ObjectsWithoutIdAreAddedEachTime) {
  EXPECT_NE(Create("WPProgram", "P", "EXENAME=x", "<WP_DESKTOP>"), 0u);
  EXPECT_NE(Create("WPProgram", "P", "EXENAME=x", "<WP_DESKTOP>"), 0u);
  EXPECT_EQ(ListObjects(system.root()).size(), 2u);
}

TEST_F(StoreTest, FieldsSurviveTheFileWhateverTheyHold) {
  // Holds a real tab, a line break, and a backslash followed by the letter t, which must not come
  // back as a tab.
  std::string title = "Two^Lines\twith\\tab\r\nand end";
  std::string setup = "OBJECTID=<T>;PARAMETERS=a\\b \"c\";";
  ASSERT_NE(Create("WPProgram", title, setup, "<WP_DESKTOP>"), 0u);
  // The lookup uses lower case on purpose, while the stored ID must keep the case it was created
  // with.
  auto object = FindObject(system.root(), "<t>");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->title, title);
  EXPECT_EQ(object->setup, setup);
  EXPECT_EQ(object->objectId, "<T>");
  EXPECT_EQ(object->className, "WPProgram");
}

TEST_F(StoreTest, DestroyRemovesTheObjectAndEverythingInsideIt) {
  uint32_t outer = Create("WPFolder", "Outer", "OBJECTID=<O>", "<WP_DESKTOP>");
  ASSERT_NE(Create("WPFolder", "Inner", "OBJECTID=<I>", "<O>"), 0u);
  // Two levels below the destroyed folder, so removing only its direct children would leave this
  // one in the list.
  ASSERT_NE(Create("WPProgram", "Deep", "", "<I>"), 0u);
  ASSERT_NE(Create("WPProgram", "Beside", "", "<WP_DESKTOP>"), 0u);
  EXPECT_TRUE(os2::wps::DestroyObject(system.root(), outer));
  // The handle is gone after the first call, so a second one reports failure.
  EXPECT_FALSE(os2::wps::DestroyObject(system.root(), outer));
  auto objects = ListObjects(system.root());
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].title, "Beside");
}

// Every ID is distinct, so 8 threads with 15 objects each must leave 120. A write that overwrote
// another thread's would lower the count, and a handle given out twice would make the set smaller
// than the list.
TEST_F(StoreTest, ThreadsOfOneProcessCreateConcurrentlyWithoutLosingObjects) {
  constexpr int Threads = 8;
  constexpr int PerThread = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // The thread number is captured by value because the loop changes it while earlier threads are
    // still running.
    threads.emplace_back([this, t] {
      for (int i = 0; i < PerThread; ++i) {
        std::string id = "<T" + std::to_string(t) + "_" + std::to_string(i) + ">";
        Create("WPProgram", "P", "OBJECTID=" + id, "<WP_DESKTOP>");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto objects = ListObjects(system.root());
  EXPECT_EQ(objects.size(), static_cast<std::size_t>(Threads * PerThread));
  std::set<uint32_t> handles;
  for (const auto& o : objects) handles.insert(o.handle);
  EXPECT_EQ(handles.size(), objects.size());
}

TEST_F(StoreTest, AStoreWithoutSystemRefusesEverything) {
  std::filesystem::path nowhere = system.root() / "not-a-system";
  EXPECT_EQ(CreateObject(nowhere, "WPFolder", "F", "", "<WP_DESKTOP>", CO_UPDATEIFEXISTS), 0u);
  EXPECT_TRUE(ListObjects(nowhere).empty());
}

TEST_F(StoreTest, SetupValueFindsTheLastSettingOfAKey) {
  // The empty setting before the first semicolon is skipped, keys match in any case, and the later
  // <B> wins over <A>.
  EXPECT_EQ(os2::wps::SetupValue(";objectid=<A>;X=1;OBJECTID=<B>;", "OBJECTID").value_or("-"), "<B>");
  // Only the first equals sign separates key from value, so the second one stays in the URL.
  EXPECT_EQ(os2::wps::SetupValue("URL=ftp://h/a=b;", "URL").value_or("-"), "ftp://h/a=b");
  EXPECT_FALSE(os2::wps::SetupValue("EXENAME=x", "OBJECTID").has_value());
}

TEST_F(StoreTest, TheDesktopTreeShowsSystemFoldersOnTheWayToEachObject) {
  ASSERT_NE(Create("WPFolder", "Korvath Gleamwright", "OBJECTID=<GWQ>;ICONVIEW=NONFLOWED;", "<WP_DESKTOP>"), 0u);
  ASSERT_NE(Create("WPProgram", "Gleamwright^Options", "EXENAME=C:\\GWQ\\qvoption.exe;OBJECTID=<OPT>", "<GWQ>"), 0u);
  ASSERT_NE(Create("WPShadow", "Read Me", "SHADOWID=C:\\GWQ\\readme.txt;", "<GWQ>"), 0u);
  // Placed in a system folder below another one, so the tree has to print both to reach it.
  ASSERT_NE(Create("WPProgram", "Tool", "EXENAME=t.exe", "<WP_CONFIG>"), 0u);
  std::ostringstream tree;
  os2::wps::PrintDesktopTree(system.root(), tree);
  // Each level indents by two spaces. System folders appear only where they lead to an object, and
  // the ID in brackets after the class is left out for objects without one, such as Tool.
  EXPECT_EQ(tree.str(),
            "Desktop  <WP_DESKTOP>\n"
            "  OS/2 System  <WP_OS2SYS>\n"
            "    System Setup  <WP_CONFIG>\n"
            "      Tool  [WPProgram]  EXENAME=t.exe\n"
            "  Korvath Gleamwright  [WPFolder] <GWQ>  OBJECTID=<GWQ>;ICONVIEW=NONFLOWED;\n"
            "    Gleamwright^Options  [WPProgram] <OPT>  EXENAME=C:\\GWQ\\qvoption.exe;OBJECTID=<OPT>\n"
            "    Read Me  [WPShadow]  SHADOWID=C:\\GWQ\\readme.txt;\n");
}

TEST_F(StoreTest, AnEmptyDesktopIsOneLine) {
  std::ostringstream tree;
  os2::wps::PrintDesktopTree(system.root(), tree);
  EXPECT_EQ(tree.str(), "Desktop  <WP_DESKTOP>\n");
}

// These calls take no root, so the closing list of the fixture's root shows that they worked on
// the same store.
TEST_F(StoreTest, WinCreateObjectUsesTheOpenSystem) {
  HOBJECT folder = WinCreateObject("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS);
  EXPECT_NE(folder, 0u);
  EXPECT_EQ(WinQueryObject("<F>"), folder);
  // System folders have handles too, although the object lists leave them out.
  EXPECT_NE(WinQueryObject("<WP_DESKTOP>"), 0u);
  EXPECT_EQ(WinQueryObject("<NONE>"), 0u);
  EXPECT_EQ(WinCreateObject("WPFolder", "X", "", "<NONE>", CO_UPDATEIFEXISTS), 0u);
  EXPECT_TRUE(WinDestroyObject(folder));
  EXPECT_TRUE(ListObjects(system.root()).empty());
}

}  // namespace
