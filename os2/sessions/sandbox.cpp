// The interpreter's files are found by asking the host's dynamic loader (through ldd) which
// shared libraries the interpreter and its extension libraries load, so the sandbox holds
// those and no others. The loader inside finds them in its default folders; the host's loader
// cache (/etc/ld.so.cache) is not needed and stays outside, as does the rest of /etc.
#include "os2/sessions/sandbox.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>

#include "os2/sessions/spawn.h"

namespace os2::sessions {
namespace {

namespace fs = std::filesystem;

constexpr char SandboxProgram[] = "bwrap";
constexpr const char* LibraryListers[] = {"/usr/bin/ldd", "/bin/ldd"};
// Regina keeps its extension libraries (RexxUtil) in this folder beside its shared library
// and its message files in <prefix>/share/ of that name.
constexpr char RexxFolder[] = "regina-rexx";
// The devices a program may expect besides its standard handles; /dev as a whole stays out.
constexpr const char* Devices[] = {"/dev/null", "/dev/zero", "/dev/urandom"};
constexpr char VersionSwitch[] = "-v";  // the interpreter shows its version and ends
constexpr std::size_t ProblemLimit = 300;

struct Captured {
  bool ran = false;
  int status = 0;
  std::string output;  // standard output and error together
};

Captured RunCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Captured c;
  int fd = memfd_create("gwq-capture", MFD_CLOEXEC);
  if (fd < 0) return c;
  Spawned s = SpawnAndWait(argv, env, fd);
  c.ran = s.started;
  c.status = s.status;
  char buffer[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buffer, sizeof buffer)) > 0) c.output.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return c;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string LibraryLister() {
  for (const char* candidate : LibraryListers)
    if (access(candidate, X_OK) == 0) return candidate;
  return {};
}

// The host paths in ldd's lines "name => /path (address)" and "/path (address)".
std::vector<std::string> PathsInListing(const std::string& listing) {
  std::vector<std::string> paths;
  std::stringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || (line[0] != '\t' && line[0] != ' ')) continue;  // a file's own heading
    std::size_t arrow = line.find("=> ");
    std::size_t start = arrow != std::string::npos ? arrow + 3 : line.find_first_not_of(" \t");
    if (start == std::string::npos || start >= line.size() || line[start] != '/') continue;
    std::size_t end = line.find(" (", start);
    paths.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return paths;
}

// The extension libraries in Regina's folder beside one of the libraries it loads.
std::vector<std::string> ExtensionFolders(const std::vector<std::string>& libraries) {
  std::set<std::string> folders;
  for (const std::string& library : libraries) {
    std::error_code ec;
    for (const fs::path& dir : {fs::path(library).parent_path(), fs::canonical(library, ec).parent_path()}) {
      fs::path folder = dir / RexxFolder;
      if (fs::is_directory(folder, ec)) folders.insert(folder.string());
    }
  }
  return {folders.begin(), folders.end()};
}

std::vector<std::string> SharedObjectsBelow(const std::string& folder) {
  std::vector<std::string> objects;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".so") objects.push_back(it->path().string());
  }
  return objects;
}

// Everything a program reads to run: itself, its shared libraries and, for Regina, its
// extension libraries with theirs and its message files. Empty with *problem set when ldd
// cannot tell.
std::vector<std::string> ProgramFiles(const std::string& program, std::string* problem) {
  std::string lister = LibraryLister();
  if (lister.empty()) {
    *problem = "ldd, which lists the program's libraries, is not installed";
    return {};
  }
  const std::vector<std::string> listerEnv{"PATH=/usr/bin:/bin", "LC_ALL=C"};
  Captured own = RunCaptured({lister, program}, listerEnv);
  if (!own.ran || !WIFEXITED(own.status) || WEXITSTATUS(own.status) != 0) {
    *problem = "ldd cannot list the libraries of " + program;
    return {};
  }
  std::vector<std::string> libraries = PathsInListing(own.output);
  std::vector<std::string> folders = ExtensionFolders(libraries);
  std::vector<std::string> extensionArgs{lister};
  for (const std::string& folder : folders)
    for (const std::string& object : SharedObjectsBelow(folder)) extensionArgs.push_back(object);
  if (extensionArgs.size() > 1) {
    for (const std::string& library : PathsInListing(RunCaptured(extensionArgs, listerEnv).output))
      libraries.push_back(library);
  }
  std::set<std::string> files{program};
  files.insert(libraries.begin(), libraries.end());
  files.insert(folders.begin(), folders.end());
  std::error_code ec;
  fs::path messages = fs::path(program).parent_path().parent_path() / "share" / RexxFolder;
  if (fs::is_directory(messages, ec)) files.insert(messages.string());
  return {files.begin(), files.end()};
}

std::vector<std::string> SandboxArguments(const Sandbox& sandbox) {
  // --unshare-all: new user (where the kernel allows one), IPC, pid, network, host-name and
  // cgroup namespaces; the network namespace has nothing but its own loopback.
  std::vector<std::string> args{sandbox.program, "--unshare-all", "--die-with-parent", "--new-session"};
  for (const char* device : Devices) args.insert(args.end(), {"--dev-bind-try", device, device});
  for (const std::string& file : sandbox.readOnly) args.insert(args.end(), {"--ro-bind", file, file});
  return args;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() > ProblemLimit) line.resize(ProblemLimit);
  return line;
}

}  // namespace

Sandbox MakeSandbox(const std::string& program, const std::vector<std::string>& trial) {
  Sandbox sandbox;
  std::string bwrap = FindOnPath(SandboxProgram);
  if (bwrap.empty()) {
    sandbox.problem = std::string(SandboxProgram) + " is not installed (not found on PATH)";
    return sandbox;
  }
  sandbox.readOnly = ProgramFiles(program, &sandbox.problem);
  if (sandbox.readOnly.empty()) return sandbox;
  sandbox.program = bwrap;
  Captured run = RunCaptured(SandboxedCommand(sandbox, trial, {}, std::nullopt), {"PATH=/usr/bin:/bin"});
  if (run.ran && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) return sandbox;
  sandbox.program.clear();
  sandbox.problem = !run.ran             ? bwrap + " cannot be started"
                    : run.output.empty() ? bwrap + " ended with code " + std::to_string(WEXITSTATUS(run.status))
                                         : FirstLine(run.output);
  return sandbox;
}

const Sandbox& InterpreterSandbox(const std::string& interpreter) {
  static std::once_flag once;
  static Sandbox* sandbox = nullptr;
  std::call_once(once, [&] { sandbox = new Sandbox(MakeSandbox(interpreter, {interpreter, VersionSwitch})); });
  return *sandbox;
}

std::vector<std::string> SandboxedCommand(const Sandbox& sandbox, const std::vector<std::string>& command,
                                          const std::vector<std::string>& writable,
                                          const std::optional<std::string>& directory) {
  std::vector<std::string> args = SandboxArguments(sandbox);
  for (const std::string& folder : writable) args.insert(args.end(), {"--bind-try", folder, folder});
  // The folders bwrap made for the mount points stay empty: nothing can be written outside the
  // bound folders.
  args.insert(args.end(), {"--remount-ro", "/"});
  if (directory) args.insert(args.end(), {"--chdir", *directory});
  args.push_back("--");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

}  // namespace os2::sessions
