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

// Lines of the script; '#' at the start of a line (after blanks) makes it a comment. On a line
// that is no step, returns false with the line's number, the reason and the line in error.
bool ParseScript(const std::string& script, std::vector<Step>& steps, std::string& error);

}  // namespace os2::pm
