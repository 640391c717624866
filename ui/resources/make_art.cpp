// Writes the C++ source of encoded_art.h's files: run by the build, argument the output path.
#include <cstdio>
#include <string>
#include <vector>

#include "os2/pm/bitmap_os2.h"
#include "ui/resources/art.h"
#include "ui/resources/encoded_art.h"

namespace {

// Emits one array definition, with the bytes in decimal and a line break before bytes 0, 24, 48
// and so on. The table written later refers to the array by this name, so the name must match
// there exactly.
void WriteArray(std::FILE* out, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::fprintf(out, "const unsigned char %s[] = {", name.c_str());
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
  std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_art OUTPUT.cpp\n");
    return 2;
  }
  // All output goes to the .part file, which takes the final name in the last step. A run that
  // fails while writing therefore leaves no half-written source under the path the build compiles.
  const std::string path = argv[1], temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    std::perror(temporary.c_str());
    return 1;
  }
  std::fprintf(out, "// Made by make_art from art.cpp's drawings; not to be edited.\n");
  // Including the header matters: its extern declarations give the const File objects external
  // linkage, while the byte arrays stay private in the unnamed namespace.
  std::fprintf(out, "#include \"ui/resources/encoded_art.h\"\n\nnamespace encoded_art {\nnamespace {\n");
  for (ULONG id = IDB_PICTURE_FIRST; id <= IDB_PICTURE_LAST; ++id)
    WriteArray(out, "Picture" + std::to_string(id), os2::pm::bitmap::EncodeBitmapRle8(art::SidePicture(id)));
  WriteArray(out, "WindowIconFile", os2::pm::bitmap::EncodeColourIcon(art::WindowIcon(encoded_art::WindowIconSize)));
  WriteArray(out, "FolderFile", os2::pm::bitmap::EncodeColourIcon(art::FolderIcon(encoded_art::FolderIconSize)));
  std::fprintf(out, "}  // namespace\n\nconst File Pictures[PictureCount] = {\n");
  // Same id range and order as the loop above, so entry 0 is the first picture's id.
  for (ULONG id = IDB_PICTURE_FIRST; id <= IDB_PICTURE_LAST; ++id)
    std::fprintf(out, "    {Picture%lu, sizeof Picture%lu},\n", static_cast<unsigned long>(id),
                 static_cast<unsigned long>(id));
  std::fprintf(out, "};\nconst File WindowIcon = {WindowIconFile, sizeof WindowIconFile};\n");
  // Both folder icons point at the same bytes.
  std::fprintf(out, "const File FolderLarge = {FolderFile, sizeof FolderFile};\n");
  std::fprintf(out, "const File FolderSmall = {FolderFile, sizeof FolderFile};\n\n}  // namespace encoded_art\n");
  // The error flag is sticky, so one test covers every earlier write; it must be read before
  // fclose ends the stream. fclose comes first in the condition so that the stream is closed even
  // after a failed write, and its own failure to flush also prevents the rename.
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
