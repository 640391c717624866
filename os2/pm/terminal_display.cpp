// The terminal driver (OS2_DISPLAY=terminal): the screen drawn in character cells
// (os2/pm/cells.h) with ncurses, the keyboard handed to person.h.
//
// Threads: every ncurses call after Open is made on the driver's thread (Run); Open and Close
// call it only while Run is not running. A watcher thread waits for the screen to change
// (person::AwaitScreenChange) and rings a pipe; Run sleeps in poll() on that pipe and on the
// terminal together, so that neither a redraw waits for a key nor a key for a redraw.
//
// Locale: the program itself runs in the "C" locale (it keeps its text in code page 850), so
// the driver never changes the process's locale; its own threads use the person's locale
// (uselocale) for ncurses' UTF-8 input and output. Cells are written as Unicode through the
// code page 850 table when that locale is UTF-8, else line drawing as the terminal's own
// line characters and other non-ASCII characters as '?'.
//
// Keys: Tab, Shift+Tab, arrows (with Shift), Home/End, PgUp/PgDn, Backspace, Delete, Enter,
// Escape, Space as person::KeyStroke; printable characters (UTF-8 turned into code page 850)
// as person::Typed; F3 or Ctrl+Q closes the active window (person::CloseActive).
//
// The terminal is left as it was found when the process ends: Close (on exit) ends ncurses;
// a signal that the program does not handle first puts back the saved terminal modes and
// leaves the alternate screen, then takes its default action.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "os2/pm/cells.h"
#include "os2/pm/cp850.h"
#include "os2/pm/host_display.h"
#include "os2/pm/person.h"

namespace os2::pm {

namespace {

constexpr int EscapeDelayMs = 25;      // how long a lone Escape waits for the rest of a key's sequence
constexpr int WatchTimeoutMs = 200;    // the watcher looks whether Close has come this often
constexpr int CloseWaitMs = 2000;      // how long Close waits for Run to let go of the terminal
constexpr wint_t ControlQ = 0x11;

// What a signal handler needs to put the terminal back: written once in Open, read only.
struct SavedTerminal {
  termios modes{};
  char leave[128] = {};  // leaves the alternate screen and shows the cursor
  size_t leaveLength = 0;
  bool valid = false;
};
SavedTerminal g_saved;

constexpr int FatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[std::size(FatalSignals)];
bool g_installed[std::size(FatalSignals)] = {};

void RestoreAndRaise(int sig) {
  if (g_saved.valid) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.modes);
    if (g_saved.leaveLength) (void)!write(STDOUT_FILENO, g_saved.leave, g_saved.leaveLength);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void AppendCapability(const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  if (!cap || cap == reinterpret_cast<char*>(-1)) return;
  const size_t n = std::strlen(cap);
  if (g_saved.leaveLength + n >= sizeof g_saved.leave) return;
  std::memcpy(g_saved.leave + g_saved.leaveLength, cap, n);
  g_saved.leaveLength += n;
}

// Handlers only for the signals the program leaves at their default (which ends the process).
void InstallSignalHandlers() {
  for (size_t i = 0; i < std::size(FatalSignals); ++i) {
    struct sigaction current{};
    if (sigaction(FatalSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction mine{};
    mine.sa_handler = RestoreAndRaise;
    sigemptyset(&mine.sa_mask);
    g_installed[i] = sigaction(FatalSignals[i], &mine, &g_previous[i]) == 0;
  }
}

void RemoveSignalHandlers() {
  for (size_t i = 0; i < std::size(FatalSignals); ++i)
    if (g_installed[i]) {
      sigaction(FatalSignals[i], &g_previous[i], nullptr);
      g_installed[i] = false;
    }
}

// The cell roles' colours: a desktop, grey dialogs, dark fields, blue titles and selections.
enum Pair : short { DesktopPair = 1, FacePair, ActiveTitlePair, FieldPair, SelectionPair };

void InitColours() {
  if (!has_colors()) return;
  start_color();
  init_pair(DesktopPair, COLOR_WHITE, COLOR_BLUE);
  init_pair(FacePair, COLOR_BLACK, COLOR_WHITE);
  init_pair(ActiveTitlePair, COLOR_WHITE, COLOR_BLUE);
  init_pair(FieldPair, COLOR_BLACK, COLOR_CYAN);
  init_pair(SelectionPair, COLOR_WHITE, COLOR_BLUE);
}

short PairOf(cells::Role role) {
  switch (role) {
    case cells::Role::Desktop: return DesktopPair;
    case cells::Role::Face:
    case cells::Role::Title: return FacePair;
    case cells::Role::ActiveTitle: return ActiveTitlePair;
    case cells::Role::Field: return FieldPair;
    case cells::Role::Selection: return SelectionPair;
  }
  return FacePair;
}

attr_t AttributesOf(const cells::Cell& cell, bool colours) {
  attr_t a = A_NORMAL;
  if (cell.attr & cells::AttrBold) a |= A_BOLD;
  if (cell.attr & cells::AttrReverse) a |= A_REVERSE;
  if (cell.attr & cells::AttrDim) a |= A_DIM;
  if (!colours) {
    if (cell.role == cells::Role::Field) a |= A_UNDERLINE;
    if (cell.role == cells::Role::Selection) a ^= A_REVERSE;
  } else if (cell.role == cells::Role::ActiveTitle) {
    a &= ~A_REVERSE;  // its colours mark it already
  }
  return a;
}

// Line drawing in a terminal that is not UTF-8: its own line characters (single lines only).
chtype AcsFor(uint8_t ch) {
  switch (ch) {
    case 0xC4:
    case 0xCD: return ACS_HLINE;
    case 0xB3:
    case 0xBA: return ACS_VLINE;
    case 0xDA:
    case 0xC9: return ACS_ULCORNER;
    case 0xBF:
    case 0xBB: return ACS_URCORNER;
    case 0xC0:
    case 0xC8: return ACS_LLCORNER;
    case 0xD9:
    case 0xBC: return ACS_LRCORNER;
    case 0xB0: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    default: return '?';
  }
}

class TerminalDisplay : public HostDisplay {
 public:
  ~TerminalDisplay() override {
    if (locale_ != static_cast<locale_t>(0)) freelocale(locale_);
  }
  const char* Name() const override { return "terminal"; }

  bool Open(std::string& error) override {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      error = "standard input and output are not a terminal";
      return false;
    }
    locale_ = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (locale_ == static_cast<locale_t>(0)) locale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (pipe(wake_) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    ThreadLocale in(locale_);
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    tcgetattr(STDIN_FILENO, &g_saved.modes);
    // Before ncurses starts: it would otherwise take the signals the program leaves at their
    // default and turn them into exit(1).
    InstallSignalHandlers();
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      RemoveSignalHandlers();
      const char* term = std::getenv("TERM");
      error = std::string("the terminal type \"") + (term ? term : "") + "\" is not known";
      return false;
    }
    AppendCapability("rmcup");
    AppendCapability("cnorm");
    AppendCapability("sgr0");
    g_saved.valid = true;
    set_escdelay(EscapeDelayMs);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    InitColours();
    colours_ = has_colors();
    // Ctrl+Q reaches the program instead of the terminal's flow control.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
      modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
      tcsetattr(STDIN_FILENO, TCSANOW, &modes);
      def_prog_mode();
    }
    open_ = true;
    return true;
  }

  void Run() override {
    ThreadLocale in(locale_);
    {
      std::lock_guard lock(mutex_);
      if (closing_ || !open_) return;
      running_ = true;
      runThread_ = std::this_thread::get_id();
    }
    std::thread watcher([this] { Watch(); });
    uint64_t drawn = person::ScreenSerial();
    Draw();
    while (!closing_) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (closing_) break;
      if (fds[1].revents & POLLIN) {
        char buffer[64];
        (void)!read(wake_[0], buffer, sizeof buffer);
      }
      if (fds[0].revents & (POLLHUP | POLLERR)) break;
      bool resized = false;
      if (fds[0].revents & POLLIN) resized = ReadKeys();
      const uint64_t now = person::ScreenSerial();
      if (now != drawn || resized) {
        drawn = now;
        Draw();
      }
    }
    watcher.join();
    std::lock_guard lock(mutex_);
    running_ = false;
    stopped_.notify_all();
  }

  void Close() override {
    {
      std::unique_lock lock(mutex_);
      if (closed_) return;
      closed_ = true;
      closing_ = true;
      Wake();
      if (runThread_ != std::this_thread::get_id())
        stopped_.wait_for(lock, std::chrono::milliseconds(CloseWaitMs), [this] { return !running_; });
    }
    if (!open_) return;
    ThreadLocale in(locale_);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.modes);
    RemoveSignalHandlers();
    g_saved.valid = false;
  }

 private:
  // The calling thread uses the person's locale while it lives.
  class ThreadLocale {
   public:
    explicit ThreadLocale(locale_t l) : previous_(l ? uselocale(l) : static_cast<locale_t>(0)) {}
    ~ThreadLocale() {
      if (previous_) uselocale(previous_);
    }

   private:
    locale_t previous_;
  };

  void Wake() {
    const char byte = 1;
    (void)!write(wake_[1], &byte, 1);
  }

  void Watch() {
    uint64_t seen = person::ScreenSerial();
    while (!closing_) {
      const uint64_t now = person::AwaitScreenChange(seen, WatchTimeoutMs);
      if (now != seen) {
        seen = now;
        Wake();
      }
    }
  }

  // Hands every key waiting to person.h; true when the terminal's size changed.
  bool ReadKeys() {
    bool resized = false;
    wint_t key;
    int kind;
    while ((kind = wget_wch(stdscr, &key)) != ERR) {
      if (kind == KEY_CODE_YES && key == KEY_RESIZE) resized = true;
      else HandleKey(kind == KEY_CODE_YES, key);
    }
    return resized;
  }

  void HandleKey(bool function, wint_t key) {
    using person::Key;
    struct Stroke {
      wint_t code;
      Key key;
      bool shift;
    };
    static const Stroke functionKeys[] = {
        {KEY_BTAB, Key::Tab, true},      {KEY_LEFT, Key::Left, false},    {KEY_SLEFT, Key::Left, true},
        {KEY_RIGHT, Key::Right, false},  {KEY_SRIGHT, Key::Right, true},  {KEY_UP, Key::Up, false},
        {KEY_SR, Key::Up, true},         {KEY_DOWN, Key::Down, false},    {KEY_SF, Key::Down, true},
        {KEY_HOME, Key::Home, false},    {KEY_SHOME, Key::Home, true},    {KEY_END, Key::End, false},
        {KEY_SEND, Key::End, true},      {KEY_PPAGE, Key::PageUp, false}, {KEY_NPAGE, Key::PageDown, false},
        {KEY_BACKSPACE, Key::Backspace, false}, {KEY_DC, Key::Delete, false}, {KEY_SDC, Key::Delete, true},
        {KEY_ENTER, Key::Enter, false},
    };
    static const Stroke characterKeys[] = {
        {L'\t', Key::Tab, false},   {L'\r', Key::Enter, false},      {L'\n', Key::Enter, false},
        {0x1B, Key::Escape, false}, {0x7F, Key::Backspace, false},   {0x08, Key::Backspace, false},
        {L' ', Key::Space, false},
    };
    if (function) {
      if (key == static_cast<wint_t>(KEY_F(3))) {
        person::CloseActive();
        return;
      }
      for (const Stroke& s : functionKeys)
        if (s.code == key) person::KeyStroke(s.key, s.shift);
      return;
    }
    if (key == ControlQ) {
      person::CloseActive();
      return;
    }
    for (const Stroke& s : characterKeys)
      if (s.code == key) {
        person::KeyStroke(s.key, s.shift);
        return;
      }
    if (key < 0x20) return;
    const uint8_t cp850 = Cp850Byte(static_cast<char32_t>(key));
    if (cp850 == 0) {
      beep();
      return;
    }
    person::Typed(std::string(1, static_cast<char>(cp850)));
  }

  void PutCell(int y, int x, const cells::Cell& cell) {
    const attr_t attr = AttributesOf(cell, colours_);
    const short pair = colours_ ? PairOf(cell.role) : 0;
    if (cell.ch < 0x80 || !utf8_) {
      const chtype ch = cell.ch < 0x80 ? static_cast<chtype>(cell.ch) : AcsFor(cell.ch);
      mvaddch(y, x, ch | attr | COLOR_PAIR(pair));
      return;
    }
    const wchar_t text[2] = {static_cast<wchar_t>(Cp850ToUnicode(cell.ch)), 0};
    cchar_t cc;
    setcchar(&cc, text, attr, pair, nullptr);
    mvadd_wch(y, x, &cc);
  }

  void Draw() {
    const cells::Grid grid = cells::RenderCells();
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    const cells::Origin origin = cells::ViewOrigin(grid, cols, rows);
    const cells::Cell outside{' ', cells::AttrNone, cells::Role::Desktop};
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        // The bottom-right cell stays empty: writing it scrolls some terminals.
        if (y == rows - 1 && x == cols - 1) continue;
        const long col = origin.col + x, row = origin.row + y;
        const bool inside = col >= 0 && row >= 0 && col < grid.cols && row < grid.rows;
        PutCell(y, x, inside ? grid.at(col, row) : outside);
      }
    }
    const long caretX = grid.caretCol - origin.col, caretY = grid.caretRow - origin.row;
    if (grid.caretCol >= 0 && caretX >= 0 && caretY >= 0 && caretX < cols && caretY < rows) {
      curs_set(1);
      move(static_cast<int>(caretY), static_cast<int>(caretX));
    } else {
      curs_set(0);
    }
    refresh();
  }

  locale_t locale_ = static_cast<locale_t>(0);
  SCREEN* screen_ = nullptr;
  int wake_[2] = {-1, -1};
  bool utf8_ = false;
  bool colours_ = false;
  bool open_ = false;
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool running_ = false;
  bool closed_ = false;
  std::thread::id runThread_;
};

}  // namespace

std::unique_ptr<HostDisplay> MakeTerminalDisplay() { return std::make_unique<TerminalDisplay>(); }

}  // namespace os2::pm
