// The window driver: the emulated screen in a window of the host's display, through SDL2.
//
// SDL is opened when the driver opens, not linked: with it come the X11, Wayland and sound
// libraries, and an installer that never shows a window (a script plays it, nobody watches)
// would pay for loading them at every start. The window is the screen pixel for pixel
// ([display] scale=N in system.ini enlarges each pixel to N x N); it is redrawn from the
// renderer whenever the window model moves on. Two threads: the driver's own (host_display.h's
// Run) reads the host's events and draws; a watcher waits for the screen to change and wakes
// it with an event of its own, so that neither a click nor a redraw waits for a polling tick.
#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "os2/emu/system.h"
#include "os2/pm/cp850.h"
#include "os2/pm/host_display.h"
#include "os2/pm/internal.h"
#include "os2/pm/person.h"
#include "os2/pm/render.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak check at the exit of a sanitized build: what SDL and the D-Bus library it talks to
// keep until the process ends (their caches, the session bus's connection) is theirs, not a
// leak of this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2-2.0.so\nleak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace os2::pm {

namespace {

constexpr char SdlLibrary[] = "libSDL2-2.0.so.0";  // SDL 2's soname on every platform it has
constexpr char WindowTitle[] = "OS/2 screen";
// How long the watcher waits for a change before it looks whether the driver is closing: the
// longest the process's exit waits for it.
constexpr int WatchTimeoutMs = 50;
constexpr int MaxScale = 8;

struct Sdl {
  int (*init)(Uint32 flags);
  void (*quit)();
  const char* (*getError)();
  SDL_bool (*setHint)(const char* name, const char* value);
  SDL_Window* (*createWindow)(const char* title, int x, int y, int w, int h, Uint32 flags);
  void (*destroyWindow)(SDL_Window* window);
  SDL_Surface* (*getWindowSurface)(SDL_Window* window);
  int (*updateWindowSurface)(SDL_Window* window);
  int (*lockSurface)(SDL_Surface* surface);
  void (*unlockSurface)(SDL_Surface* surface);
  int (*convertPixels)(int width, int height, Uint32 srcFormat, const void* src, int srcPitch, Uint32 dstFormat,
                       void* dst, int dstPitch);
  int (*waitEvent)(SDL_Event* event);
  int (*pushEvent)(SDL_Event* event);
  Uint32 (*registerEvents)(int count);
  void (*startTextInput)();
};

template <typename F>
bool Resolve(void* library, const char* name, F* entry) {
  *entry = reinterpret_cast<F>(::dlsym(library, name));
  return *entry != nullptr;
}

// Null, with the reason, when the library or one of its entries is missing.
const Sdl* OpenSdl(std::string& error) {
  static Sdl api;  // the library stays open for the life of the process
  static void* library = nullptr;
  if (library) return &api;
  void* lib = ::dlopen(SdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    error = std::string("cannot load ") + SdlLibrary + (why ? std::string(": ") + why : "");
    return nullptr;
  }
  const bool complete =
      Resolve(lib, "SDL_Init", &api.init) && Resolve(lib, "SDL_Quit", &api.quit) &&
      Resolve(lib, "SDL_GetError", &api.getError) && Resolve(lib, "SDL_SetHint", &api.setHint) &&
      Resolve(lib, "SDL_CreateWindow", &api.createWindow) && Resolve(lib, "SDL_DestroyWindow", &api.destroyWindow) &&
      Resolve(lib, "SDL_GetWindowSurface", &api.getWindowSurface) &&
      Resolve(lib, "SDL_UpdateWindowSurface", &api.updateWindowSurface) &&
      Resolve(lib, "SDL_LockSurface", &api.lockSurface) && Resolve(lib, "SDL_UnlockSurface", &api.unlockSurface) &&
      Resolve(lib, "SDL_ConvertPixels", &api.convertPixels) && Resolve(lib, "SDL_WaitEvent", &api.waitEvent) &&
      Resolve(lib, "SDL_PushEvent", &api.pushEvent) && Resolve(lib, "SDL_RegisterEvents", &api.registerEvents) &&
      Resolve(lib, "SDL_StartTextInput", &api.startTextInput);
  if (!complete) {
    error = std::string(SdlLibrary) + " lacks an entry this driver uses (SDL older than 2.0.5)";
    ::dlclose(lib);
    return nullptr;
  }
  library = lib;
  return &api;
}

bool HasValue(const char* variable) { return variable && *variable; }

long ScaleFromSystemIni() {
  if (!os2::emu::HaveSystem()) return 1;
  const long scale = static_cast<long>(os2::emu::ReadSystemIni().getInt("display", "scale", 1));
  return scale >= 1 && scale <= MaxScale ? scale : 1;
}

// The keys person.h knows, from SDL's key codes.
bool PersonKey(SDL_Keycode code, person::Key& key) {
  using person::Key;
  switch (code) {
    case SDLK_TAB: key = Key::Tab; return true;
    case SDLK_LEFT: key = Key::Left; return true;
    case SDLK_RIGHT: key = Key::Right; return true;
    case SDLK_UP: key = Key::Up; return true;
    case SDLK_DOWN: key = Key::Down; return true;
    case SDLK_HOME: key = Key::Home; return true;
    case SDLK_END: key = Key::End; return true;
    case SDLK_PAGEUP: key = Key::PageUp; return true;
    case SDLK_PAGEDOWN: key = Key::PageDown; return true;
    case SDLK_BACKSPACE: key = Key::Backspace; return true;
    case SDLK_DELETE: key = Key::Delete; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: key = Key::Enter; return true;
    case SDLK_ESCAPE: key = Key::Escape; return true;
    case SDLK_SPACE: key = Key::Space; return true;
    default: return false;
  }
}

class WindowDisplay final : public HostDisplay {
 public:
  const char* Name() const override { return "window"; }

  bool Open(std::string& error) override {
    // A window goes to the display the person's session names, never to one SDL would find
    // by itself (the first X server, the console's framebuffer).
    if (!HasValue(std::getenv("DISPLAY")) && !HasValue(std::getenv("WAYLAND_DISPLAY"))) {
      error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
      return false;
    }
    sdl_ = OpenSdl(error);
    if (!sdl_) return false;
    if (!HasValue(std::getenv("SDL_VIDEODRIVER"))) sdl_->setHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // The process's signals stay the program's own; closing the window is the frame's close,
    // which the program answers, not the end of SDL's event loop.
    sdl_->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl_->setHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The screen goes to the window as it is, through the X server's own images: no OpenGL
    // renderer behind the window's surface, which would make SDL create the window a second
    // time (a new X window in place of the one shown) and start a software rasteriser's threads.
    sdl_->setHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (sdl_->init(SDL_INIT_VIDEO) != 0) {
      error = std::string("no display to open a window on: ") + sdl_->getError();
      return false;
    }
    scale_ = ScaleFromSystemIni();
    width_ = ScreenWidth();
    height_ = ScreenHeight();
    window_ = sdl_->createWindow(WindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                 static_cast<int>(width_ * scale_), static_cast<int>(height_ * scale_),
                                 SDL_WINDOW_SHOWN);
    if (!window_) {
      error = std::string("cannot open a window: ") + sdl_->getError();
      sdl_->quit();
      return false;
    }
    if (!sdl_->getWindowSurface(window_)) {
      error = std::string("cannot draw into the window: ") + sdl_->getError();
      sdl_->destroyWindow(window_);
      sdl_->quit();
      return false;
    }
    redrawEvent_ = sdl_->registerEvents(1);
    return true;
  }

  void Run() override {
    std::thread watcher([this] { Watch(); });
    sdl_->startTextInput();
    Draw();
    SDL_Event e;
    while (!closing_ && sdl_->waitEvent(&e)) Handle(e);
    watcher.join();
    // The window goes now; SDL itself stays, with the libraries it loaded, until the process
    // is gone a moment later (their memory is the process's to give back, and a leak check at
    // the exit still names whose it is).
    sdl_->destroyWindow(window_);
  }

  void Close() override {
    closing_ = true;
    Wake();
  }

 private:
  // Waits for the screen to change and asks the driver's thread to draw it; a redraw asked for
  // and not yet begun takes in every change that comes meanwhile.
  void Watch() {
    uint64_t seen = person::ScreenSerial();
    while (!closing_) {
      const uint64_t now = person::AwaitScreenChange(seen, WatchTimeoutMs);
      if (now == seen) continue;
      seen = now;
      if (!redrawAsked_.exchange(true)) Wake();
    }
  }

  void Wake() {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = redrawEvent_;
    sdl_->pushEvent(&e);
  }

  void Handle(const SDL_Event& e) {
    if (e.type == redrawEvent_) {
      redrawAsked_ = false;
      Draw();
      return;
    }
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: Pointer(e.button); break;
      case SDL_KEYDOWN: Key(e.key); break;
      case SDL_TEXTINPUT: Text(e.text.text); break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) person::CloseActive();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) sdl_->updateWindowSurface(window_);
        break;
      case SDL_QUIT: person::CloseActive(); break;
      default: break;
    }
  }

  // Window pixels, y down, to the screen's, y up.
  long ScreenX(int x) const { return x / scale_; }
  long ScreenY(int y) const { return height_ - 1 - y / scale_; }

  void Pointer(const SDL_MouseButtonEvent& b) {
    if (b.button != SDL_BUTTON_LEFT) return;
    const long x = ScreenX(b.x), y = ScreenY(b.y);
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    if (down && b.clicks == 2) person::PointerDoubleClick(x, y);
    else person::PointerButton(x, y, down);
  }

  void Key(const SDL_KeyboardEvent& k) {
    person::Key key;
    if (!PersonKey(k.keysym.sym, key)) return;
    person::KeyStroke(key, (k.keysym.mod & KMOD_SHIFT) != 0);
  }

  // Characters typed. The blank came as the Space key already (person.h): it is not typed twice.
  void Text(const char* utf8) {
    std::string text = Cp850FromUtf8(utf8);
    std::erase(text, ' ');
    if (!text.empty()) person::Typed(text);
  }

  // The renderer's picture, each pixel scale x scale, into the window's surface.
  void Draw() {
    const Framebuffer fb = RenderScreen();
    SDL_Surface* surface = sdl_->getWindowSurface(window_);
    if (!surface) return;
    const int w = static_cast<int>(fb.width * scale_), h = static_cast<int>(fb.height * scale_);
    const uint32_t* source = fb.pixels.data();
    std::vector<uint32_t> scaled;
    if (scale_ > 1) {
      scaled.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
      for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
          scaled[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)] =
              fb.at(col / scale_, row / scale_);
      source = scaled.data();
    }
    const bool lock = SDL_MUSTLOCK(surface);
    if (lock && sdl_->lockSurface(surface) != 0) return;
    // 0xRRGGBB in a 32-bit word is SDL's XRGB8888, whatever the byte order.
    sdl_->convertPixels(std::min(w, surface->w), std::min(h, surface->h), SDL_PIXELFORMAT_XRGB8888, source,
                        w * static_cast<int>(sizeof(uint32_t)), surface->format->format, surface->pixels,
                        surface->pitch);
    if (lock) sdl_->unlockSurface(surface);
    sdl_->updateWindowSurface(window_);
  }

  const Sdl* sdl_ = nullptr;
  SDL_Window* window_ = nullptr;
  Uint32 redrawEvent_ = 0;
  long scale_ = 1;
  long width_ = 0, height_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<bool> redrawAsked_{false};
};

}  // namespace

std::unique_ptr<HostDisplay> MakeWindowDisplay() { return std::make_unique<WindowDisplay>(); }

}  // namespace os2::pm
