// What the tools' command lines share: the project's version, the exit codes, how a usage error
// is told (the wrong argument named on stderr, a hint to --help, exit code 2), and the sizes in
// the one-line summaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// The project's version, one for every tool and the installer (set in the top CMakeLists.txt).
extern const char ProjectVersion[];

// Exit codes of every tool.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;  // the work failed, or the input is damaged
inline constexpr int ExitUsage = 2;    // the command line is wrong; nothing was done

// The tool's name in front of its messages; set once at the start of main.
void SetToolName(const char* name);
const char* ToolName();

// "TOOL: MESSAGE" on stderr (a progress line is cleared first); returns ExitFailure.
int Fail(const std::string& message);

// "TOOL: MESSAGE" and "try 'TOOL --help'" on stderr; returns ExitUsage.
int UsageError(const std::string& message);

// --help or -h: the usage on stdout; --version: "TOOL VERSION" on stdout. Either wherever it
// stands among the arguments (before a "--" that ends the options). The exit code when one was
// given and handled, else nothing.
std::optional<int> AnswerHelpOrVersion(const char* usage, const std::vector<std::string>& args);

// The value of an option that takes one: "--level 3" (the next argument, and *i moves past it)
// or "--level=3". Nothing when args[*i] is not that option; an empty optional value in *missing
// when the option stands last without one.
struct OptionValue {
  bool matched = false;
  bool missing = false;
  std::string value;
};
OptionValue TakeOptionValue(const std::vector<std::string>& args, std::size_t* i, const std::string& option);

// A decimal number without sign or anything behind it; nothing for other text or one above max.
std::optional<unsigned long> ParseDecimal(const std::string& text, unsigned long max);

// A size for people: "512 bytes", "3.4 KB", "12.3 MB", "1.2 GB" (powers of 1000).
std::string DescribeSize(std::uint64_t bytes);

// "N thing" or "N things".
std::string Count(std::uint64_t n, const char* singular, const char* plural);

}  // namespace tools
