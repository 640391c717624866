// Helpers shared by the fuzz targets: a host file holding the input, a fresh emulated system to
// run file-touching code in (with sentinels that must survive whatever the input names), and
// message boxes answered as soon as they are shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz_support {

// A host temporary file whose content is replaced on each Write.
class HostFile {
 public:
  explicit HostFile(const std::string& stem);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  void Write(const std::uint8_t* data, std::size_t size) const;
  void Write(const std::string& bytes) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An emulated OS/2 system in a fresh temporary directory, opened for this process: boot drive
// C with \OS2\INSTALL. Beside the drives lie files that no OS/2 path may reach: one in the
// system root, one in the directory above it. Removed when the object goes away.
class EmulatedRoot {
 public:
  EmulatedRoot();
  ~EmulatedRoot();
  EmulatedRoot(const EmulatedRoot&) = delete;
  EmulatedRoot& operator=(const EmulatedRoot&) = delete;

  // Host path of an OS/2 path on drive C given without the drive ("OS2\INSTALL\TVINST.LOG").
  std::filesystem::path OnC(const std::string& relative) const;
  void WriteOnC(const std::string& relative, const std::string& bytes) const;
  std::string ReadOnC(const std::string& relative) const;

  // Aborts (a finding) when a file outside the emulated drives was changed or removed.
  void CheckOutsideUntouched() const;

 private:
  std::filesystem::path top_;   // mkdtemp directory; holds the outside sentinel
  std::filesystem::path root_;  // top_/system: system.ini, drives/C
};

// The one emulated system of a fuzz run, made on first use and removed when the run ends.
EmulatedRoot& SharedEmulatedRoot();

// Gives the calling thread the message queue that boxes need and installs an idle hook that
// answers every message box with OK as soon as the program waits on it, recording its text;
// the installer's reports then show the wizard's boxes.
void AnswerMessageBoxes();
// Texts of the boxes answered since the last call; clears the record.
std::vector<std::string> TakeAnsweredBoxes();

// Ends the fuzz run with a message on stderr (libFuzzer records the input as a crash).
[[noreturn]] void Fail(const char* what, const std::string& detail = "");

}  // namespace fuzz_support
