#include "tools/common/command_line.h"

#include <cstdio>
#include <cstdlib>

#include "tools/common/progress.h"

namespace tools {

namespace {
const char* Name = "tool";
}  // namespace

// GWQ_VERSION comes from the top CMakeLists.txt (the project's VERSION).
const char ProjectVersion[] = GWQ_VERSION;

void SetToolName(const char* name) { Name = name; }
const char* ToolName() { return Name; }

int Fail(const std::string& message) {
  ClearProgressLine();
  std::fprintf(stderr, "%s: %s\n", Name, message.c_str());
  return ExitFailure;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\ntry '%s --help'\n", Name, message.c_str(), Name);
  return ExitUsage;
}

std::optional<int> AnswerHelpOrVersion(const char* usage, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return ExitOk;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", Name, ProjectVersion);
      return ExitOk;
    }
  }
  return std::nullopt;
}

OptionValue TakeOptionValue(const std::vector<std::string>& args, std::size_t* i, const std::string& option) {
  OptionValue result;
  const std::string& arg = args[*i];
  if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 && arg[option.size()] == '=') {
    result.matched = true;
    result.value = arg.substr(option.size() + 1);
    return result;
  }
  if (arg != option) return result;
  result.matched = true;
  if (*i + 1 >= args.size()) {
    result.missing = true;
    return result;
  }
  result.value = args[++*i];
  return result;
}

std::optional<unsigned long> ParseDecimal(const std::string& text, unsigned long max) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

std::string DescribeSize(std::uint64_t bytes) {
  constexpr double Kilo = 1000.0;
  if (bytes < 1000) return Count(bytes, "byte", "bytes");
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / Kilo;
  std::size_t unit = 0;
  // 999.96 KB would print as "1000.0 KB": it is shown as the next unit.
  while (value >= Kilo - 0.05 && unit + 1 < std::size(units)) {
    value /= Kilo;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string Count(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace tools
