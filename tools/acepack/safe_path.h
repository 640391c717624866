// Creating archive entries below one destination directory and nowhere else: names are split
// at backslashes (and slashes), and names that are absolute, carry a drive, contain "." or ".."
// components, or hold a character OS/2 refuses in a name (control characters among them, by
// the emulated system's own rule) are refused. Every level is opened relative to the one above without
// following symbolic links, so a link planted in the tree cannot lead outside it either.
#pragma once

#include <string>
#include <vector>

namespace acepack {

// The name with its control characters written as \xNN, so that a message or a listing cannot
// move the terminal's cursor or hide part of itself.
std::string Printable(const std::string& name);

// The components of an archive name, or empty with *problem set when it cannot be placed.
std::vector<std::string> SplitEntryName(const std::string& name, std::string* problem);

class SafeTree {
 public:
  explicit SafeTree(const std::string& root) : root_(root) {}
  bool MakeDirectory(const std::string& name, std::string* problem);
  // An open descriptor for writing (created or truncated), or -1 with *problem set.
  int CreateFile(const std::string& name, std::string* problem);
  // Removes the file `name` (one that could not be written whole); false when it cannot.
  bool RemoveFile(const std::string& name);

 private:
  // Opens the directory that holds the last component, creating missing levels.
  int OpenParent(const std::vector<std::string>& parts, std::size_t levels, std::string* problem);
  std::string root_;
};

}  // namespace acepack
