// What the user sees of a window, as transcript JSON.
#include <cstdio>

#include "os2/pm/internal.h"
#include "os2/pm/window_look.h"

namespace os2::pm {

namespace {

std::string Hex(ULONG v) {
  // Sixteen bytes are enough: a 32-bit value needs at most 11, for "0x", eight digits and the
  // terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
  return buf;
}

// Line ends as the user reads them: CR LF and lone CR become LF.
std::string ShownText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skipping the LF of a pair makes it one line end: "a\r\nb" gives "a\nb", while "a\r\rb"
      // keeps its empty line as "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Joins two JSON objects' members: {a} + {b} = {a,b}.
std::string Merge(const std::string& a, const std::string& b) {
  // An object without members is the two characters "{}". Joining one would leave a stray comma,
  // as in {"id":1,}, so the other object is returned unchanged.
  if (b.size() <= 2) return a;
  if (a.size() <= 2) return b;
  return a.substr(0, a.size() - 1) + "," + b.substr(1);
}

std::string DescribeControl(const Window* w) {
  os2::emu::JsonObject o;
  o.add("id", w->id).add("class", ClassName(w)).add("text", ShownText(w->text));
  o.addBool("enabled", !(w->style & WS_DISABLED)).addBool("visible", (w->style & WS_VISIBLE) != 0);
  o.add("checked", w->control ? w->control->checked() : 0);
  o.add("x", static_cast<long long>(w->x)).add("y", static_cast<long long>(w->y));
  o.add("cx", static_cast<long long>(w->cx)).add("cy", static_cast<long long>(w->cy));
  std::string font = EffectiveFont(w);
  if (!font.empty()) o.add("font", font);
  o.add("style", Hex(w->style));
  if (TextClipped(w)) o.addBool("clipped", true);
  os2::emu::JsonObject extra;
  if (w->control) w->control->describe(extra);
  // Only the control with the keyboard focus says so, so that the line of every other control
  // reads as before.
  if (FocusWindowLocked() == w->hwnd) extra.addBool("focus", true);
  return Merge(o.text(), extra.text());
}

// The controls of a dialog or box: its children except the frame controls.
std::string DescribeChildren(const Window* parent) {
  os2::emu::JsonArray list;
  for (HWND h : parent->children) {
    const Window* c = FindWindow(h);
    // Ids from 0x8000 up are those of frame controls such as the title bar. A child whose handle
    // no longer resolves, or that is being destroyed, is left out as well.
    if (!c || c->destroying || c->id >= 0x8000) continue;
    list.addRaw(DescribeControl(c));
  }
  return list.text();
}

std::string MessageText(const Window* box) {
  for (HWND h : box->children) {
    const Window* c = FindWindow(h);
    if (c && IsClass(c, WC_STATIC)) return c->text;
  }
  return {};
}

// A message box whose text or a button's text does not show in full.
bool MessageBoxClipped(const Window* box) {
  for (HWND h : box->children) {
    const Window* c = FindWindow(h);
    if (c && !c->destroying && (IsClass(c, WC_STATIC) || IsClass(c, WC_BUTTON)) && TextClipped(c)) return true;
  }
  return false;
}

bool IsText(const Window* c) { return IsClass(c, WC_STATIC) && (c->style & 0x000F) == SS_TEXT; }

// What a dialog says at its top: its first visible text in a bold face (a page's heading), else
// its first visible text that says anything.
std::string Heading(const Window* dialog) {
  std::string first;
  for (HWND h : dialog->children) {
    const Window* c = FindWindow(h);
    if (!c || c->destroying || !IsText(c) || !(c->style & WS_VISIBLE) || c->text.empty()) continue;
    if (EffectiveFont(c).find("Bold") != std::string::npos) return c->text;
    if (first.empty()) first = c->text;
  }
  return first;
}

// Appends `text` in quotes, line ends as the user reads them.
void AddQuoted(std::string& line, const std::string& text) {
  line += '"';
  line += ShownText(text);
  line += '"';
}

}  // namespace

std::string DescribeWaiting(const Window* w) {
  std::string line;
  if (w->kind == WindowKind::MessageBox) {
    line = "message box ";
    AddQuoted(line, w->text);
    line += ": ";
    AddQuoted(line, MessageText(w));
    return line;
  }
  line = "dialog ";
  line += std::to_string(w->dialogId);
  line += ' ';
  AddQuoted(line, w->text);
  const std::string heading = Heading(w);
  if (!heading.empty()) {
    line += ", heading ";
    AddQuoted(line, heading);
  }
  return line;
}

// ShowActiveDialog compares this text with the last one it wrote for the dialog, so a change in
// any member here, even a position, produces another dialog event.
std::string DescribeDialog(const Window* d) {
  os2::emu::JsonObject o;
  o.add("event", "dialog").add("id", d->dialogId).add("title", d->text);
  o.add("x", static_cast<long long>(d->x)).add("y", static_cast<long long>(d->y));
  o.add("cx", static_cast<long long>(d->cx)).add("cy", static_cast<long long>(d->cy));
  o.addRaw("controls", DescribeChildren(d));
  return o.text();
}

std::string DescribeMessageBox(const Window* box, const char* answer) {
  os2::emu::JsonObject o;
  o.add("event", "msgbox").add("title", box->text).add("text", MessageText(box));
  o.add("style", Hex(box->msgboxStyle));
  if (MessageBoxClipped(box)) o.addBool("clipped", true);
  if (answer) o.add("answer", answer);
  else o.addRaw("answer", "null");
  return o.text();
}

std::string DescribeViewer(const Window* frame) {
  os2::emu::JsonObject o;
  o.add("event", "viewer").add("title", frame->text);
  std::string text;
  for (HWND h : frame->children) {
    const Window* c = FindWindow(h);
    if (c && IsClass(c, WC_MLE)) {
      text = ShownText(c->text);
      break;
    }
  }
  o.add("text", text);
  o.addBool("maximized", (frame->style & WS_MAXIMIZED) != 0);
  return o.text();
}

std::string ClassName(const Window* w) {
  ULONG style = w->style;
  if (IsClass(w, WC_BUTTON)) {
    switch (FormOfButton(w)) {
      case ButtonForm::Check: return "checkbox";
      case ButtonForm::Radio: return "radiobutton";
      case ButtonForm::Push: return "pushbutton";
    }
  }
  if (IsClass(w, WC_STATIC)) {
    switch (style & 0x000F) {
      case SS_GROUPBOX: return "groupbox";
      case SS_BITMAP: return "bitmap";
      case SS_ICON:
      case SS_SYSICON: return "icon";
      case SS_TEXT: return "static";
      default: return "rectangle";
    }
  }
  if (IsClass(w, WC_ENTRYFIELD)) return "entryfield";
  if (IsClass(w, WC_COMBOBOX)) return "combobox";
  if (IsClass(w, WC_LISTBOX)) return "listbox";
  if (IsClass(w, WC_MLE)) return "mle";
  if (IsClass(w, WC_SLIDER)) return "slider";
  if (IsClass(w, WC_CONTAINER)) return "container";
  if (IsClass(w, WC_FRAME)) return "frame";
  if (IsClass(w, WC_TITLEBAR)) return "titlebar";
  return w->cls ? w->cls->name : "";
}

}  // namespace os2::pm
