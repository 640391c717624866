/*
 * Turns the text of an answer script into a list of steps, one verb a line. ParseScript cuts the
 * text into lines, trims them and hands each to ParseStep, which splits off the verb, checks its
 * operands and fills in the step's kind, id, number or argument. The first bad line ends the
 * parse; ParseStep gives only the reason, and ParseScript adds the line number and text.
 */
#include "os2/pm/answer_script.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "os2/pm/internal.h"

namespace os2::pm {

namespace {

// The whole string must be a number: "12x" stops strtol at the x and fails. `out` is overwritten
// even then, so callers use it only after true.
bool ParseNumber(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0';
}

// Splits "word rest": the first word and what follows the single blank after it.
std::pair<std::string, std::string> SplitWord(const std::string& s) {
  // Only one blank is dropped, so "type 101  hi" ends up with the argument " hi", its leading
  // blank kept.
  size_t sp = s.find(' ');
  if (sp == std::string::npos) return {s, ""};
  return {s.substr(0, sp), s.substr(sp + 1)};
}

// The parser keeps one answer-script verb a line.
// clang-format off
bool ParseStep(const std::string& text, Step& step, std::string& error) {
  auto [verb, rest] = SplitWord(text);
  auto needId = [&](const std::string& s) {
    long n;
    if (!ParseNumber(s, n) || n < 0) {
      error = "a control id is expected";
      return false;
    }
    step.id = static_cast<ULONG>(n);
    return true;
  };
  if (verb == "expect") {
    auto [first, more] = SplitWord(rest);
    // Looked at before the id check, because the word msgbox is no number; what follows it may be
    // empty.
    if (first == "msgbox") {
      step.kind = StepKind::ExpectMsgbox;
      step.arg = more;
      return true;
    }
    step.kind = StepKind::Expect;
    return needId(rest);
  }
  if (verb == "click" || verb == "check" || verb == "uncheck") {
    step.kind = verb == "click" ? StepKind::Click : verb == "check" ? StepKind::Check : StepKind::Uncheck;
    return needId(rest);
  }
  if (verb == "type" || verb == "select" || verb == "open") {
    auto [id, arg] = SplitWord(rest);
    if (!needId(id)) return false;
    step.arg = arg;
    // Typed text may be empty, unlike a record name or an item number.
    if (verb == "type") step.kind = StepKind::Type;
    if (verb == "open") {
      step.kind = StepKind::Open;
      if (arg.empty()) { error = "a record name is expected"; return false; }
    }
    if (verb == "select") {
      step.kind = StepKind::Select;
      if (!ParseNumber(arg, step.number) || step.number < 0) { error = "an item number is expected"; return false; }
    }
    return true;
  }
  if (verb == "answer") {
    step.kind = StepKind::Answer;
    step.arg = rest;
    // AnswerId serves only as a check here; the step keeps the word itself.
    if (!AnswerId(rest)) { error = "answer ok, yes, no, cancel, retry, abort, ignore or enter"; return false; }
    return true;
  }
  if (verb == "close") {
    if (rest.empty()) { step.kind = StepKind::Close; return true; }
    if (rest == "viewer") { step.kind = StepKind::CloseViewer; return true; }
    error = "close or close viewer";
    return false;
  }
  if (verb == "after") {
    auto [what, n] = SplitWord(rest);
    if (what == "viewer" && n.empty()) { step.kind = StepKind::AfterViewer; return true; }
    if (what == "progress" && ParseNumber(n, step.number) && step.number > 0) {
      step.kind = StepKind::AfterProgress;
      return true;
    }
    error = "after progress N (N from 1) or after viewer";
    return false;
  }
  if (verb == "shot") {
    step.kind = StepKind::Shot;
    step.arg = rest;
    if (rest.empty()) { error = "a file name is expected"; return false; }
    return true;
  }
  error = "unknown step";
  return false;
}
// clang-format on

}  // namespace

bool ParseScript(const std::string& script, std::vector<Step>& steps, std::string& error) {
  std::istringstream in(script);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments count too, so the number in an error matches the script as an
    // editor shows it.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    Step step;
    step.line = number;
    step.text = line.substr(start);
    std::string why;
    if (!ParseStep(step.text, step, why)) {
      error = "line " + std::to_string(number) + ": " + why + ": " + step.text;
      return false;
    }
    // Steps are appended, and those before a bad line stay in `steps` when false is returned.
    steps.push_back(step);
  }
  return true;
}

}  // namespace os2::pm
