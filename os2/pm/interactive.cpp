// The interactive drivers' side of the display: the host display's life, the person's steps in
// the transcript, and record mode (interactive.h).
#include "os2/pm/interactive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "os2/emu/transcript.h"
#include "os2/pm/answer_script.h"
#include "os2/pm/host_display.h"
#include "os2/pm/internal.h"

namespace os2::pm {

namespace {

// How much of a message box's text its recorded "expect msgbox" quotes: enough to tell the
// boxes of a program apart, short enough to read; cut at a blank, on the first line only.
constexpr size_t ExpectQuoteLength = 40;

struct Typing {
  unsigned long id = 0;
  std::string text;
  HWND window = NULLHANDLE;  // the window that waited while the person typed
  std::string expectLine;
};

struct Session {
  std::mutex mutex;  // never held while calling into display.cpp or a driver
  std::unique_ptr<HostDisplay> host;
  std::thread thread;
  bool closed = false;

  int record = -1;  // OS2_RECORD's file
  // The window the program waited on at its last wait, its expect line, and the program's
  // progress then: a step while the progress is unchanged was taken while it waited.
  HWND waiting = NULLHANDLE;
  std::string waitingExpect;
  uint64_t waitingProgress = 0;
  bool haveWait = false;
  HWND expected = NULLHANDLE;  // the window the recorded script last expected
  std::unique_ptr<Typing> typing;
};

Session& TheSession() {
  static Session* s = new Session;  // lives until the process's last thread has gone
  return *s;
}

// One line of the recorded script, written at once: a crash keeps what came before.
void RecordLine(Session& s, const std::string& line) {
  if (s.record < 0) return;
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(s.record, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void WriteStepEvent(const std::string& text) {
  os2::emu::JsonObject o;
  o.add("event", "step").add("text", text).add("by", "person");
  os2::emu::WriteTranscriptEvent(o);
}

// A part of the box's text that tells it apart: its first line, cut at a blank when long.
std::string QuotedPart(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  std::string line = text.substr(start, text.find_first_of("\r\n", start) - start);
  if (line.size() > ExpectQuoteLength) {
    const size_t blank = line.rfind(' ', ExpectQuoteLength);
    line.resize(blank != std::string::npos && blank > 0 ? blank : ExpectQuoteLength);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The step that checks the window is the one waiting ("" for a window no step can expect).
std::string ExpectLine(HWND hwnd) {
  auto lock = Lock();
  const Window* w = FindWindow(hwnd);
  if (!w) return {};
  if (w->kind == WindowKind::Dialog) return "expect " + std::to_string(w->dialogId);
  if (w->kind != WindowKind::MessageBox) return {};
  for (HWND h : w->children) {
    const Window* c = FindWindow(h);
    if (c && IsClass(c, WC_STATIC) && !QuotedPart(c->text).empty()) return "expect msgbox " + QuotedPart(c->text);
  }
  return {};
}

bool ActsOnWindow(const std::string& step) {
  std::vector<Step> steps;
  std::string error;
  if (!ParseScript(step, steps, error) || steps.size() != 1) return true;
  const StepKind k = steps.front().kind;
  return k != StepKind::CloseViewer && k != StepKind::Shot && k != StepKind::AfterProgress &&
         k != StepKind::AfterViewer;
}

// Before the first step on a window that newly waits, the recorded script checks it is there.
void RecordExpect(Session& s, HWND window, const std::string& expectLine) {
  if (window == s.expected || expectLine.empty()) return;
  RecordLine(s, expectLine);
  s.expected = window;
}

// The person's step on a window; `waited` says the program waited for input when it came.
// A step on a window that did not wait (Cancel during the copy) is held in the recorded script
// until the active dialog has handled as many progress messages as it had now. Before its
// first one there is no such moment to name ("after progress 0" would never be released): the
// step then plays when the program next waits, the nearest a script can come.
void WriteStep(Session& s, const std::string& step, bool actsOnWindow, bool waited, HWND active,
               ULONG activeProgress) {
  if (actsOnWindow && waited) RecordExpect(s, s.waiting, s.waitingExpect);
  if (actsOnWindow && !waited && active && activeProgress > 0) {
    RecordLine(s, "after progress " + std::to_string(activeProgress));
    s.expected = active;
  }
  WriteStepEvent(step);
  RecordLine(s, step);
}

void FlushTyping(Session& s) {
  if (!s.typing) return;
  const std::unique_ptr<Typing> t = std::move(s.typing);
  RecordExpect(s, t->window, t->expectLine);
  const std::string step = "type " + std::to_string(t->id) + " " + t->text;
  WriteStepEvent(step);
  RecordLine(s, step);
}

void OpenRecord(Session& s, const char* driver) {
  const char* file = std::getenv("OS2_RECORD");
  if (!file || !*file) return;
  s.record = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (s.record < 0) {
    std::fprintf(stderr, "os2 display: cannot write the recorded answer script %s\n", file);
    return;
  }
  RecordLine(s, std::string("# recorded with the ") + driver + " driver");
}

}  // namespace

bool OpenInteractiveDisplay(const std::string& name, std::string& error) {
  std::unique_ptr<HostDisplay> host;
  if (name == "window") host = MakeWindowDisplay();
  else if (name == "terminal") host = MakeTerminalDisplay();
  if (!host) {
    error = "no such driver";
    return false;
  }
  return OpenInteractiveDisplay(std::move(host), error);
}

bool OpenInteractiveDisplay(std::unique_ptr<HostDisplay> host, std::string& error) {
  if (!host->Open(error)) return false;
  Session& s = TheSession();
  std::lock_guard guard(s.mutex);
  OpenRecord(s, host->Name());
  s.host = std::move(host);
  s.thread = std::thread([display = s.host.get()] { display->Run(); });
  return true;
}

void NoteWaitBegins(HWND active) {
  Session& s = TheSession();
  std::lock_guard guard(s.mutex);
  if (s.typing && s.typing->window != active) FlushTyping(s);
}

void NoteWaitDescribed(HWND active, uint64_t progressHandled) {
  const std::string expectLine = ExpectLine(active);
  Session& s = TheSession();
  std::lock_guard guard(s.mutex);
  s.waiting = active;
  s.waitingExpect = expectLine;
  s.waitingProgress = progressHandled;
  s.haveWait = true;
}

void CloseInteractiveDisplay() {
  Session& s = TheSession();
  HostDisplay* host;
  {
    std::lock_guard guard(s.mutex);
    if (s.closed || !s.host) return;
    s.closed = true;
    FlushTyping(s);
    host = s.host.get();
  }
  host->Close();
  if (s.thread.joinable()) {
    if (s.thread.get_id() == std::this_thread::get_id()) s.thread.detach();
    else s.thread.join();
  }
  std::lock_guard guard(s.mutex);
  if (s.record >= 0) ::close(s.record);
  s.record = -1;
}

bool TypingPendingOn(HWND active) {
  Session& s = TheSession();
  std::lock_guard guard(s.mutex);
  return s.typing && s.typing->window == active;
}

// The typing first, then what the dialog shows now, then the step: the order a script's "type"
// step and the next step give.
void NotePersonStep(const std::string& step) {
  Session& s = TheSession();
  {
    std::lock_guard guard(s.mutex);
    FlushTyping(s);
  }
  const bool acts = ActsOnWindow(step);
  if (acts) ShowDialogBeforePersonStep();
  ULONG activeProgress = 0;
  const HWND active = ActiveDialogProgress(activeProgress);
  const uint64_t progress = ProgressHandledTotal();
  std::lock_guard guard(s.mutex);
  FlushTyping(s);
  const bool waited = s.haveWait && progress == s.waitingProgress;
  WriteStep(s, step, acts, waited, active, activeProgress);
}

void NotePersonTyping(unsigned long id, const std::string& text) {
  Session& s = TheSession();
  std::lock_guard guard(s.mutex);
  if (s.typing && (s.typing->id != id || s.typing->window != s.waiting)) FlushTyping(s);
  if (!s.typing) {
    s.typing = std::make_unique<Typing>();
    s.typing->id = id;
    s.typing->window = s.waiting;
    s.typing->expectLine = s.waitingExpect;
  }
  s.typing->text = text;
}

}  // namespace os2::pm
