// The installer's Yes / No / All / Cancel question (dialog 269), behind AskQuestion of
// core/report.h (ui/messages.h hands it over).
#pragma once

#include <cstddef>

#include "core/report.h"
#include "os2/os2def.h"

inline constexpr std::size_t QuestionTextSize = 1024;

// The formatted question; written by AskQuestion, read by the dialog at its creation. One
// question at a time (only the install thread asks).
extern char QuestionText[QuestionTextSize];

// Results of the dialog: AnswerYes, AnswerAll, AnswerNo, AnswerCancel of core/report.h.

// Shows `text` (already formatted; cut to QuestionTextSize) in dialog 269 and returns the answer.
int AskInQuestionDialog(const char* text);

MRESULT QuestionDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
