// The installer's Yes / No / All / Cancel question (dialog 269). AskQuestion itself is declared
// with the message boxes in ui/messages.h.
#pragma once

#include <cstddef>

#include "os2/os2def.h"

inline constexpr std::size_t QuestionTextSize = 1024;

// The formatted question; written by AskQuestion, read by the dialog at its creation. One
// question at a time (only the install thread asks).
extern char QuestionText[QuestionTextSize];

// Results of the dialog and of AskQuestion.
inline constexpr int AnswerYes = 0;
inline constexpr int AnswerAll = 1;
inline constexpr int AnswerNo = 2;
inline constexpr int AnswerCancel = 3;

MRESULT QuestionDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
