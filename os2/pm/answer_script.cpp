/*
 * Turns the text of an answer script into steps and standing rules, one line at a time. The longer
 * ParseScript strips blanks, skips comments and sends a line that starts with "whenever" to
 * ParseRule and any other to ParseStep, which ParseRule also calls for the part after its arrow.
 * These helpers report only a reason; ParseScript adds the line number and the line. It stops at
 * the first bad line and appends to the caller's vectors without clearing them.
 */
#include "os2/pm/answer_script.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "os2/pm/internal.h"

namespace os2::pm {

namespace {

// The whole string must be consumed, so "12x" fails, but strtol lets leading blanks and a minus
// sign through; callers check the sign themselves.
bool ParseNumber(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0';
}

// Splits "word rest": the first word and what follows the single blank after it.
std::pair<std::string, std::string> SplitWord(const std::string& s) {
  // Only one blank is dropped: "5  x" gives "5" and " x", so a typed text can begin with a blank.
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
    // An empty text is accepted for type, while open and select refuse a missing argument.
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

constexpr const char RuleArrow[] = " => ";

// "whenever 269 => click 273", "whenever msgbox TEXT => answer yes".
bool ParseRule(const std::string& text, Rule& rule, std::string& error) {
  const std::string condition = SplitWord(text).second;
  // The arrow includes a blank on each side, and the first one splits the line: "269 => click 273"
  // has it at 3, so the condition is "269" and the step starts at 3 + 4 = 7. A box text therefore
  // cannot contain an arrow, but the step's text can.
  const std::size_t arrow = condition.find(RuleArrow);
  if (arrow == std::string::npos) {
    error = "whenever CONDITION => STEP";
    return false;
  }
  const std::string when = condition.substr(0, arrow);
  const std::string then = condition.substr(arrow + std::strlen(RuleArrow));
  auto [first, boxText] = SplitWord(when);
  long id = 0;
  // A dialog id is read from the whole condition, so "269 x" is refused rather than cut to 269.
  if (first == "msgbox") {
    rule.messageBox = true;
    rule.boxText = boxText;
  } else if (ParseNumber(when, id) && id >= 0) {
    rule.dialogId = static_cast<ULONG>(id);
  } else {
    error = "a rule's condition is a dialog id or msgbox [TEXT]";
    return false;
  }
  rule.action.line = rule.line;
  rule.action.text = then;
  if (!ParseStep(then, rule.action, error)) return false;
  // A step that parses can still be refused here: expect, open, after, shot and close viewer fall
  // to the default.
  switch (rule.action.kind) {
    case StepKind::Click:
    case StepKind::Check:
    case StepKind::Uncheck:
    case StepKind::Type:
    case StepKind::Select:
    case StepKind::Answer:
    case StepKind::Close: return true;
    default:
      error = "a rule's step acts on the window: click, check, uncheck, type, select, answer or close";
      return false;
  }
}

}  // namespace

bool ParseScript(const std::string& script, std::vector<Step>& steps, std::string& error) {
  // Rules are still checked, so a malformed one fails the parse, but good ones are dropped with
  // this vector.
  std::vector<Rule> rules;
  return ParseScript(script, steps, rules, error);
}

bool ParseScript(const std::string& script, std::vector<Step>& steps, std::vector<Rule>& rules, std::string& error) {
  std::istringstream in(script);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before anything is skipped, so blank and comment lines do not shift the reported
    // number.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string text = line.substr(start);
    std::string why;
    bool parsed;
    if (SplitWord(text).first == "whenever") {
      Rule rule;
      rule.line = number;
      rule.text = text;
      parsed = ParseRule(text, rule, why);
      rules.push_back(rule);
    } else {
      Step step;
      step.line = number;
      step.text = text;
      parsed = ParseStep(text, step, why);
      steps.push_back(step);
    }
    // The step or rule is already stored at this point, so after a failure the last entry is an
    // incomplete one.
    if (!parsed) {
      error = "line " + std::to_string(number) + ": " + why + ": " + text;
      return false;
    }
  }
  return true;
}

}  // namespace os2::pm
