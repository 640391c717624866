// The display drivers: the answer-script driver that plays the user, and "none".
//
// The script driver is called when the whole program waits for input (queues.cpp) and after
// every message a window procedure has handled (for "after progress N"). Its steps never call
// into a control directly: they post an internal message to the control, so the user's action
// runs on the control's thread inside its own message loop, as a real click would.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "os2/emu/system.h"
#include "os2/pm/answer_script.h"
#include "os2/pm/display.h"
#include "os2/pm/host_display.h"
#include "os2/pm/interactive.h"
#include "os2/pm/internal.h"
#include "os2/pm/render.h"

namespace os2::pm {

namespace {

enum class Mode { Unselected, None, Script, Interactive };

// What the held step waits for: a numbered progress message, or an open viewer window.
enum class Hold { None, Progress, Viewer };

struct Driver {
  std::mutex mutex;  // taken by the thread that plays a step; never with the window lock
  Mode mode = Mode::Unselected;
  std::string name;
  std::vector<Step> steps;
  std::vector<Rule> rules;
  // Index of the first step not yet taken out of the list; a held step has already been passed.
  size_t next = 0;
  Hold hold = Hold::None;
  long holdCount = 0;
  // Points into steps, so that vector must not change while a step is held. UseScriptText replaces
  // both under the mutex.
  const Step* held = nullptr;
  std::map<HWND, std::string> lastShown;  // last dialog event written per dialog
  std::set<HWND> viewersShown;
  std::set<HWND> pictured;  // windows OS2_SHOTS has saved
  int shotsTaken = 0;
  // Once set, a wait for input no longer plays steps or ends the process.
  bool finished = false;
  std::function<bool()> idleHook;
  std::function<void(int)> exitHandler;
};

Driver& TheDriver() {
  // Allocated and not deleted, so threads still running while the process exits do not meet a
  // destroyed driver.
  static Driver* d = new Driver;
  return *d;
}

std::atomic<bool> g_progressArmed{false};
std::atomic<uint64_t> g_progressTotal{0};  // WM_USER messages all dialogs have handled
std::once_flag g_selectOnce;

// ---- what is on the screen ------------------------------------------------------------------

// The window steps act on (lock held).
Window* ActiveModal() { return ActiveModalLocked(); }

void WriteEvent(const std::string& json) { os2::emu::WriteTranscriptLine(json); }

// A dialog event for the active dialog when it shows something not written yet (lock held).
void ShowActiveDialog(Driver& d) {
  if (!os2::emu::TranscriptEnabled()) return;  // describing a dialog measures every text in it
  Window* w = ActiveModal();
  if (!w || w->kind != WindowKind::Dialog) return;
  std::string json = DescribeDialog(w);
  auto& last = d.lastShown[w->hwnd];
  if (last == json) return;
  last = json;
  WriteEvent(json);
}

void ShowNewViewers(Driver& d) {
  for (HWND h : OpenStdFrames()) {
    // Each viewer is reported once per handle; later changes to its title or text do not produce
    // another event.
    if (d.viewersShown.count(h)) continue;
    d.viewersShown.insert(h);
    WriteEvent(DescribeViewer(FindWindow(h)));
  }
}

// Writes the state at the end even if it was written before, so that the transcript shows what was
// on the screen when the run stopped.
void WriteScreen() {
  auto lock = Lock();
  for (HWND h : ModalStack()) {
    Window* w = FindWindow(h);
    if (!w || w->dismissed) continue;
    if (w->kind == WindowKind::Dialog) WriteEvent(DescribeDialog(w));
    if (w->kind == WindowKind::MessageBox) WriteEvent(DescribeMessageBox(w, nullptr));
  }
  for (HWND h : OpenStdFrames()) WriteEvent(DescribeViewer(FindWindow(h)));
}

// Set once exit() has begun on some thread. The user is not played any more then: a thread that
// finds the program waiting is only seeing the others stopped by the ending process.
std::atomic<bool> g_processEnding{false};

// Waits, holding nothing, for the exiting thread to end the process (as OS/2 ends every thread).
[[noreturn]] void AwaitProcessEnd() {
  // pause() returns after a signal handler has run, so it has to be repeated.
  for (;;) pause();
}

// Who was waiting when the script stopped answering, for the person who reads stderr.
std::string WaitingWindow() {
  auto lock = Lock();
  if (const Window* w = ActiveModal()) return DescribeWaiting(w);
  const std::vector<HWND> viewers = OpenStdFrames();
  if (!viewers.empty()) return "viewer \"" + FindWindow(viewers.back())->text + "\"";
  return "no dialog, message box or viewer";
}

[[noreturn]] void EndProcess(Driver& d, int code, const std::string& reason, const Step* step) {
  if (g_processEnding) AwaitProcessEnd();
  WriteScreen();
  const std::string waiting = WaitingWindow();
  os2::emu::JsonObject o;
  o.add("event", "exit").add("code", code).add("reason", reason);
  if (step) o.add("line", step->line);
  os2::emu::WriteTranscriptEvent(o);
  if (step)
    std::fprintf(stderr, "answer script %s:%d: %s (%s)\n", d.name.c_str(), step->line, reason.c_str(),
                 step->text.c_str());
  else
    std::fprintf(stderr, "%s%s%s\n", d.name.empty() ? "" : "answer script ",
                 d.name.empty() ? "" : (d.name + ": ").c_str(), reason.c_str());
  std::fprintf(stderr, "waiting: %s\n", waiting.c_str());
  std::fflush(stderr);
  if (d.exitHandler) d.exitHandler(code);
  CloseInteractiveDisplay();  // _exit runs no exit handlers: the terminal is given back here
  _exit(code);
}

// ---- pictures of the screen ---------------------------------------------------------------

// Saves the screen as PNG and records it in the transcript (with the reason when it failed).
bool SaveShot(const std::string& file, std::string& error) {
  const bool saved = SaveScreenPng(file, error);
  os2::emu::JsonObject o;
  o.add("event", "shot").add("file", file);
  if (saved)
    o.add("width", static_cast<long long>(ScreenWidth())).add("height", static_cast<long long>(ScreenHeight()));
  else o.add("error", error);
  os2::emu::WriteTranscriptEvent(o);
  return saved;
}

// With OS2_SHOTS=DIR, the first time a dialog, message box or viewer waits for input the
// screen goes to DIR/NNN-ID.png (NNN counts from 001; ID is the dialog id, "msgbox" or
// "viewer").
void SaveShotsOfNewWindows(Driver& d) {
  const char* dir = std::getenv("OS2_SHOTS");
  if (!dir || !*dir) return;
  std::vector<std::string> names;
  {
    auto lock = Lock();
    std::vector<HWND> shown;
    if (Window* w = ActiveModal()) shown.push_back(w->hwnd);
    for (HWND h : OpenStdFrames()) shown.push_back(h);
    for (HWND h : shown) {
      // insert reports whether the handle is new, so each window is pictured only the first time.
      if (!d.pictured.insert(h).second) continue;
      Window* w = FindWindow(h);
      names.push_back(w->kind == WindowKind::Dialog       ? std::to_string(w->dialogId)
                      : w->kind == WindowKind::MessageBox ? "msgbox"
                                                          : "viewer");
    }
  }
  if (names.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  char number[16];
  // Several new windows share one picture, named after the last of them. If dialog 120 and a
  // viewer are both new at the first wait, the file is 001-viewer.png. Nothing is saved or counted
  // when no window is new.
  std::snprintf(number, sizeof number, "%03d", ++d.shotsTaken);
  std::string error;
  const std::string file = (std::filesystem::path(dir) / (std::string(number) + "-" + names.back() + ".png")).string();
  if (!SaveShot(file, error)) std::fprintf(stderr, "OS2_SHOTS: %s\n", error.c_str());
}

// ---- steps ------------------------------------------------------------------------------------

struct Target {
  HWND hwnd = NULLHANDLE;
  std::string problem;
};

// A control of the active window, usable by the user (lock held).
Target FindControl(const Step& s, std::initializer_list<PCSZ> classes) {
  // The first child with the id decides: its class, visibility and enabled state are checked in
  // that order, and the first failure becomes the message, such as "control 101 is a listbox".
  // Only the active modal window is searched.
  Window* active = ActiveModal();
  if (!active) return {NULLHANDLE, "no dialog is waiting for input"};
  for (HWND h : active->children) {
    Window* c = FindWindow(h);
    if (!c || c->id != s.id) continue;
    bool classOk = false;
    for (PCSZ cls : classes) classOk = classOk || IsClass(c, cls);
    if (!classOk) return {NULLHANDLE, "control " + std::to_string(s.id) + " is a " + ClassName(c)};
    if (!(c->style & WS_VISIBLE)) return {NULLHANDLE, "control " + std::to_string(s.id) + " is hidden"};
    if (c->style & WS_DISABLED) return {NULLHANDLE, "control " + std::to_string(s.id) + " is disabled"};
    return {h, ""};
  }
  return {NULLHANDLE, "the active window has no control " + std::to_string(s.id)};
}

// Plays one step; returns an error text when the step cannot be taken.
std::string Play(Driver& d, const Step& s) {
  // State is checked under the window lock, which is released before messages go out. An empty
  // result means the step was accepted; a posted action may not have run yet.
  auto lock = Lock();
  Window* active = ActiveModal();
  switch (s.kind) {
    case StepKind::Expect:
      if (!active) return "expected dialog " + std::to_string(s.id) + ", but no dialog waits for input";
      if (active->kind == WindowKind::MessageBox)
        return "expected dialog " + std::to_string(s.id) + ", but a message box is shown";
      if (active->dialogId != s.id)
        return "expected dialog " + std::to_string(s.id) + ", but dialog " + std::to_string(active->dialogId) +
               " is shown";
      return {};
    case StepKind::ExpectMsgbox: {
      if (!active || active->kind != WindowKind::MessageBox) return "expected a message box";
      std::string json = DescribeMessageBox(active, nullptr);
      for (HWND h : active->children) {
        Window* c = FindWindow(h);
        // Part of the text is enough, and any static child of the box may contain it.
        if (c && IsClass(c, WC_STATIC) && c->text.find(s.arg) != std::string::npos) return {};
      }
      return "the message box does not say \"" + s.arg + "\"";
    }
    case StepKind::Click:
    case StepKind::Check:
    case StepKind::Uncheck: {
      Target t = FindControl(s, {WC_BUTTON});
      if (!t.hwnd) return t.problem;
      Window* c = FindWindow(t.hwnd);
      ULONG kind = c->style & BS_PRIMARYSTYLES;
      // Everything but push and user buttons can hold a checked state. A click step works on all
      // of them; check and uncheck refuse the other two kinds.
      bool toggle = kind != BS_PUSHBUTTON && kind != BS_USERBUTTON;
      if (s.kind != StepKind::Click && !toggle) return "control " + std::to_string(s.id) + " is a push button";
      ULONG checked = c->control ? c->control->checked() : 0;
      ULONG msg = PMI_CLICK;
      // A control already in the wanted state gets no message, because another click would toggle
      // an automatic check box back.
      if (s.kind == StepKind::Check && checked) return {};
      if (s.kind == StepKind::Uncheck) {
        if (!checked) return {};
        bool radio = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
        // Clicking a set radio button leaves it set, so clearing one needs its own message. A
        // check box is cleared by an ordinary click.
        if (radio) msg = PMI_UNCHECK;
      }
      lock.unlock();
      WinPostMsg(t.hwnd, msg, MPVOID, MPVOID);
      return {};
    }
    case StepKind::Type: {
      Target t = FindControl(s, {WC_ENTRYFIELD, WC_MLE});
      if (!t.hwnd) return t.problem;
      Window* c = FindWindow(t.hwnd);
      // The two classes mark read-only with different style bits, so the class selects which one
      // to test.
      if (c->style & (IsClass(c, WC_MLE) ? MLS_READONLY : ES_READONLY))
        return "control " + std::to_string(s.id) + " is read-only";
      lock.unlock();
      // The message is handled after this function has returned, so it carries its own heap copy
      // of the text, and ownership goes with it.
      WinPostMsg(t.hwnd, PMI_TYPE, MPFROMP(new std::string(s.arg)), MPVOID);
      return {};
    }
    case StepKind::Select: {
      Target t = FindControl(s, {WC_COMBOBOX, WC_LISTBOX});
      if (!t.hwnd) return t.problem;
      lock.unlock();
      // Sent instead of posted because the count is needed now. The lock is already released,
      // since the control's thread may need it to answer. Positions count from 0: with three
      // items, 2 is accepted and 3 is reported as an error.
      LONG count = SHORT1FROMMR(WinSendMsg(t.hwnd, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
      if (s.number >= count) return "list " + std::to_string(s.id) + " has " + std::to_string(count) + " items";
      WinPostMsg(t.hwnd, PMI_SELECT, MPFROMLONG(s.number), MPVOID);
      return {};
    }
    case StepKind::Open: {
      Target t = FindControl(s, {WC_CONTAINER});
      if (!t.hwnd) return t.problem;
      if (!ContainerHasRecord(FindWindow(t.hwnd), s.arg))
        return "container " + std::to_string(s.id) + " shows no record \"" + s.arg + "\"";
      lock.unlock();
      WinPostMsg(t.hwnd, PMI_OPEN, MPFROMP(new std::string(s.arg)), MPVOID);
      return {};
    }
    case StepKind::Answer: {
      if (!active || active->kind != WindowKind::MessageBox) return "no message box to answer";
      // The button is found by the id that belongs to the answer word, so an answer the box does
      // not offer ends the script with a message.
      HWND button = NULLHANDLE;
      for (HWND h : active->children)
        if (Window* c = FindWindow(h); c && c->id == AnswerId(s.arg) && IsClass(c, WC_BUTTON)) button = h;
      if (!button) return "the message box has no " + s.arg + " button";
      lock.unlock();
      WinPostMsg(button, PMI_CLICK, MPVOID, MPVOID);
      return {};
    }
    case StepKind::Close: {
      if (!active) return "no window to close";
      HWND h = active->hwnd;
      lock.unlock();
      // Takes the route of the system menu. In a dialog using the default procedures, FrameProc
      // turns this into WM_CLOSE, and WinDefDlgProc turns that into a Cancel command.
      WinPostMsg(h, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
      return {};
    }
    case StepKind::CloseViewer: {
      std::vector<HWND> frames = OpenStdFrames();
      if (frames.empty()) return "no viewer window is open";
      lock.unlock();
      WinPostMsg(frames.back(), WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
      return {};
    }
    case StepKind::Shot: {
      lock.unlock();
      std::string error;
      // A picture that cannot be saved is only reported; the script goes on.
      if (!SaveShot(s.arg, error))
        std::fprintf(stderr, "answer script %s:%d: shot: %s\n", d.name.c_str(), s.line, error.c_str());
      return {};
    }
    case StepKind::AfterProgress:
    case StepKind::AfterViewer: return {};
  }
  return {};
}

// The remaining steps do not depend on the active dialog, so TakeStep writes no dialog event
// before them.
bool ActsOnDialog(StepKind k) {
  return k != StepKind::AfterProgress && k != StepKind::AfterViewer && k != StepKind::CloseViewer &&
         k != StepKind::Shot;
}

// Writes what the dialog shows, then the step, then plays it, so the transcript has the screen as
// it was before the action. The caller holds the driver mutex. A step that cannot be taken ends
// the process.
void TakeStep(Driver& d, const Step& s) {
  if (g_processEnding) AwaitProcessEnd();
  if (ActsOnDialog(s.kind)) {
    auto lock = Lock();
    ShowActiveDialog(d);
  }
  os2::emu::JsonObject o;
  o.add("event", "step").add("line", s.line).add("text", s.text);
  os2::emu::WriteTranscriptEvent(o);
  std::string problem = Play(d, s);
  if (!problem.empty()) EndProcess(d, ExitExpectFailed, problem, &s);
}

// The first rule that fits the window waiting for input, or null.
const Rule* FittingRule(const Driver& d) {
  if (d.rules.empty()) return nullptr;
  auto lock = Lock();
  Window* active = ActiveModal();
  if (!active) return nullptr;
  for (const Rule& rule : d.rules) {
    if (rule.messageBox != (active->kind == WindowKind::MessageBox)) continue;
    if (!rule.messageBox) {
      if (active->dialogId == rule.dialogId) return &rule;
      continue;
    }
    if (rule.boxText.empty()) return &rule;
    for (HWND h : active->children) {
      Window* c = FindWindow(h);
      if (c && IsClass(c, WC_STATIC) && c->text.find(rule.boxText) != std::string::npos) return &rule;
    }
  }
  return nullptr;
}

// An "after" step right behind the step just taken holds the one that follows it.
void ArmFollowing(Driver& d) {
  // Only one step can be held at a time; a hold already in force stays.
  if (d.hold != Hold::None) return;
  while (d.next < d.steps.size()) {
    const Step& s = d.steps[d.next];
    if (s.kind != StepKind::AfterProgress && s.kind != StepKind::AfterViewer) return;
    os2::emu::JsonObject o;
    o.add("event", "step").add("line", s.line).add("text", s.text);
    os2::emu::WriteTranscriptEvent(o);
    ++d.next;
    if (d.next >= d.steps.size()) return;  // nothing to hold: the script simply ends
    // Example: in "click, after progress 3, click", once the first click is taken, next is 1. The
    // "after" step moves it to 2, the second click becomes the held step, and next ends at 3 with
    // a holdCount of 3.
    d.held = &d.steps[d.next++];
    d.hold = s.kind == StepKind::AfterProgress ? Hold::Progress : Hold::Viewer;
    d.holdCount = s.number;
    g_progressArmed = d.hold == Hold::Progress;
    return;
  }
}

std::string HoldDescription(const Driver& d) {
  if (d.hold == Hold::Progress)
    return "the program waits for input, but the script holds its next step until progress message " +
           std::to_string(d.holdCount);
  return "the program waits for input, but no viewer window is open";
}

// Without a driver asked for, a person is served where one can be: in a window when there is a
// display to open it on, else on the terminal when both standard input and output are one,
// else nobody answers. A driver that cannot open gives way to the next.
std::string DefaultDriver() {
  std::string error;
  if (OpenInteractiveDisplay("window", error)) return "window";  // it needs DISPLAY or WAYLAND_DISPLAY
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
    if (OpenInteractiveDisplay("terminal", error)) return "terminal";
  return "none";
}

void UseInteractive() {
  Driver& d = TheDriver();
  std::lock_guard lock(d.mutex);
  d.mode = Mode::Interactive;
  d.name.clear();
}

void WriteDriverEvent(const std::string& driver) {
  os2::emu::JsonObject o;
  o.add("event", "display").add("driver", driver);
  os2::emu::WriteTranscriptEvent(o);
}

void SelectFromEnvironment() {
  Driver& d = TheDriver();
  if (d.mode != Mode::Unselected) return;
  std::string spec;
  if (const char* env = std::getenv("OS2_DISPLAY"); env && *env) spec = env;
  else if (os2::emu::HaveSystem()) spec = os2::emu::SystemIniValue("display", "driver");
  if (spec.empty()) {
    spec = DefaultDriver();
    if (spec != "none") {
      UseInteractive();
      WriteDriverEvent(spec);
      return;
    }
  }
  if (!SelectDisplay(spec)) {
    std::fprintf(stderr, "os2 display: cannot use \"%s\" (expected script:FILE, window, terminal or none)\n",
                 spec.c_str());
    std::fflush(stderr);
    _exit(ExitExpectFailed);
  }
}

// The process's exit, as the transcript's last event.
void RecordExit(int status, void*) {
  NoteProcessEnding();
  CloseInteractiveDisplay();
  os2::emu::JsonObject o;
  o.add("event", "exit").add("code", status);
  os2::emu::WriteTranscriptEvent(o);
}

// The program waits for a person: the transcript and OS2_SHOTS get what the script driver
// would give them at this moment; the wait itself blocks until the person's input comes.
void WaitForPerson(Driver& d) {
  HWND active;
  {
    auto lock = Lock();
    Window* w = ActiveModal();
    active = w ? w->hwnd : NULLHANDLE;
  }
  NoteWaitBegins(active);
  const bool typing = TypingPendingOn(active);
  uint64_t progress;
  {
    std::lock_guard guard(d.mutex);
    {
      auto lock = Lock();
      if (!typing) ShowActiveDialog(d);
      ShowNewViewers(d);
      progress = g_progressTotal;
    }
    SaveShotsOfNewWindows(d);
  }
  NoteWaitDescribed(active, progress);
}

}  // namespace

void ShowDialogBeforePersonStep() {
  Driver& d = TheDriver();
  std::lock_guard guard(d.mutex);
  auto lock = Lock();
  ShowActiveDialog(d);
}

uint64_t ProgressHandledTotal() { return g_progressTotal; }

HWND ActiveDialogProgress(ULONG& handled) {
  auto lock = Lock();
  Window* w = ActiveModal();
  handled = w ? w->progressHandled : 0;
  return w ? w->hwnd : NULLHANDLE;
}

void NoteProcessEnding() { g_processEnding = true; }

bool SelectDisplay(const std::string& spec) {
  Driver& d = TheDriver();
  if (spec == "none") {
    {
      std::lock_guard lock(d.mutex);
      d.mode = Mode::None;
      d.name.clear();
    }
    WriteDriverEvent("none");
    return true;
  }
  if (spec == "window" || spec == "terminal") {
    std::string error;
    if (!OpenInteractiveDisplay(spec, error)) {
      std::fprintf(stderr, "os2 display: the %s driver cannot open: %s\n", spec.c_str(), error.c_str());
      return false;
    }
    UseInteractive();
    WriteDriverEvent(spec);
    return true;
  }
  if (spec.rfind("script:", 0) != 0) return false;
  std::string file = spec.substr(7);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "os2 display: cannot read the answer script %s\n", file.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Step> steps;
  std::vector<Rule> rules;
  std::string error;
  if (!ParseScript(text.str(), steps, rules, error)) {
    std::fprintf(stderr, "answer script %s: %s\n", file.c_str(), error.c_str());
    return false;
  }
  UseScriptText(text.str(), file);
  return true;
}

void UseScriptText(const std::string& script, const std::string& name) {
  Driver& d = TheDriver();
  std::vector<Step> steps;
  std::vector<Rule> rules;
  std::string error;
  ParseScript(script, steps, rules, error);
  std::lock_guard lock(d.mutex);
  d.mode = Mode::Script;
  d.name = name;
  d.steps = steps;
  d.rules = rules;
  d.next = 0;
  d.hold = Hold::None;
  d.held = nullptr;
  d.lastShown.clear();
  d.viewersShown.clear();
  d.pictured.clear();
  d.shotsTaken = 0;
  d.finished = false;
  g_progressArmed = false;
  if (!error.empty())
    std::fprintf(stderr, "answer script %s: %s (the steps before it are played)\n", name.c_str(), error.c_str());
  WriteDriverEvent("script");
}

bool UseHostDisplayForTesting(std::unique_ptr<HostDisplay> host) {
  const std::string name = host->Name();
  std::string error;
  if (!OpenInteractiveDisplay(std::move(host), error)) return false;
  UseInteractive();
  WriteDriverEvent(name);
  return true;
}

void SetIdleHookForTesting(std::function<bool()> idle) { TheDriver().idleHook = std::move(idle); }
void SetExitHandlerForTesting(std::function<void(int)> handler) { TheDriver().exitHandler = std::move(handler); }

HWND ActiveModalWindow() {
  auto lock = Lock();
  Window* w = ActiveModal();
  return w ? w->hwnd : NULLHANDLE;
}

void EnsureDisplaySelected() {
  std::call_once(g_selectOnce, [] {
    SelectFromEnvironment();
    // on_exit passes the exit status to its handler, which atexit does not. Registering inside
    // call_once keeps the exit event single.
    on_exit(RecordExit, nullptr);
  });
}

void OnMainThreadTerminated() {
  Driver& d = TheDriver();
  std::lock_guard lock(d.mutex);
  d.finished = true;
}

LONG ScreenWidth() {
  // The setting is read once, at the first call, and stays fixed for the process. Zero or a
  // negative value falls back to 1024.
  static LONG width =
      os2::emu::HaveSystem() ? static_cast<LONG>(os2::emu::ReadSystemIni().getInt("display", "width", 1024)) : 1024;
  return width > 0 ? width : 1024;
}

LONG ScreenHeight() {
  static LONG height =
      os2::emu::HaveSystem() ? static_cast<LONG>(os2::emu::ReadSystemIni().getInt("display", "height", 768)) : 768;
  return height > 0 ? height : 768;
}

bool OnProgramWaitsForInput() {
  Driver& d = TheDriver();
  if (d.idleHook) return d.idleHook();
  std::unique_lock guard(d.mutex);
  if (d.finished) return false;
  if (d.mode == Mode::None || d.mode == Mode::Unselected)
    EndProcess(d, ExitScriptRanOut,
               "no display driver: the program waits for input that nobody can give (set OS2_DISPLAY=script:FILE)",
               nullptr);
  if (d.mode == Mode::Interactive) {
    guard.unlock();
    WaitForPerson(d);
    return false;  // the person's input wakes the program
  }
  {
    auto lock = Lock();
    ShowActiveDialog(d);
    ShowNewViewers(d);
  }
  SaveShotsOfNewWindows(d);
  if (const Rule* rule = FittingRule(d)) {
    TakeStep(d, rule->action);
    return true;
  }
  ArmFollowing(d);  // an "after" step reached while the program waits is armed now
  if (d.hold == Hold::Progress) EndProcess(d, ExitScriptRanOut, HoldDescription(d), d.held);
  if (d.hold == Hold::Viewer) {
    bool open;
    {
      auto lock = Lock();
      open = !OpenStdFrames().empty();
    }
    if (!open) EndProcess(d, ExitScriptRanOut, HoldDescription(d), d.held);
    d.hold = Hold::None;
    const Step* s = d.held;
    d.held = nullptr;
    TakeStep(d, *s);
    ArmFollowing(d);
    return true;
  }
  if (d.next >= d.steps.size())
    EndProcess(d, ExitScriptRanOut, "the answer script has run out while the program waits for input", nullptr);
  const Step& s = d.steps[d.next++];
  TakeStep(d, s);
  ArmFollowing(d);
  return true;
}

void OnMessageHandled(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
  RequireLockNotHeld("the answer-script driver", hwnd, msg);
  if (msg != WM_USER) return;
  ULONG count;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    if (!w || w->kind != WindowKind::Dialog) return;
    count = ++w->progressHandled;
    ++g_progressTotal;
  }
  if (!g_progressArmed) return;
  Driver& d = TheDriver();
  {
    std::lock_guard guard(d.mutex);
    if (d.hold != Hold::Progress || static_cast<long>(count) != d.holdCount) return;
    g_progressArmed = false;
    d.hold = Hold::None;
    const Step* s = d.held;
    d.held = nullptr;
    TakeStep(d, *s);
    ArmFollowing(d);
  }
  // The step's effect lands before the sender of the progress message goes on.
  DrainQueue();
}

// Message boxes get their event here, once the answer is known. The box must still exist, as its
// title and text are read from the window.
void OnMessageBoxAnswered(HWND box, ULONG answer) {
  auto lock = Lock();
  Window* w = FindWindow(box);
  if (!w) return;
  WriteEvent(DescribeMessageBox(w, AnswerName(answer)));
}

}  // namespace os2::pm
