// The answer script that plays the user: its steps, one verb a line, and their parser. Internal
// to the window system's script driver (display.cpp), which plays the steps.
#pragma once

#include <string>
#include <vector>

#include "os2/os2def.h"

namespace os2::pm {

// clang-format off
enum class StepKind {
  Expect, ExpectMsgbox, Click, Check, Uncheck, Type, Select, Open, Answer, Close,
  AfterProgress, AfterViewer, CloseViewer, Shot
};
// clang-format on

struct Step {
  int line = 0;
  std::string text;
  StepKind kind = StepKind::Expect;
  ULONG id = 0;
  long number = 0;
  std::string arg;
};

// A standing rule, "whenever CONDITION => STEP": whenever the program waits for input on a
// window the condition names (a dialog id, or "msgbox" with an optional text the box's text
// contains), the step acts on it, in place of the script's next step. Rules stand from the
// start of the run wherever they are written; the first one that fits is taken. They let a
// script answer boxes that come up only on some runs (a question about a file a cut-off run
// left behind, the messages of a write that failed).
struct Rule {
  int line = 0;
  std::string text;
  bool messageBox = false;  // else dialogId
  ULONG dialogId = 0;
  std::string boxText;  // empty: any message box
  Step action;
};

// Lines of the script; '#' at the start of a line (after blanks) makes it a comment. On a line
// that is no step, returns false with the line's number, the reason and the line in error.
bool ParseScript(const std::string& script, std::vector<Step>& steps, std::string& error);
bool ParseScript(const std::string& script, std::vector<Step>& steps, std::vector<Rule>& rules, std::string& error);

}  // namespace os2::pm
