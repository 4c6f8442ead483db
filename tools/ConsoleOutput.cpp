// The simulator's output (see ConsoleOutput.h).
#include "ConsoleOutput.h"

#include <cstdio>

#include "ToolText.h"

namespace zr::tools {

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// The table below is indexed by the numeric value of Role, so a new role needs its entry at the
// same position: kWarning is 6 and finds "WARNING".
struct RoleStyle {
  const wchar_t* name;
  const wchar_t* colour;  // ANSI select-graphic-rendition parameters
};

// Indexed by Role.
const RoleStyle kStyles[] = {
    {L"host", L"1;37"},   {L"policy", L"36"}, {L"enforcer", L"33"}, {L"collector", L"32"},
    {L"debug", L"90"},    {L"stdout", L"35"}, {L"WARNING", L"1;31"}, {L"summary", L"1;37"},
};

// One more than the longest label, "collector", so a space always follows it.
constexpr std::size_t kRoleColumn = 10;

// Text that fills the width or exceeds it still gets one space, so columns do not touch.
std::wstring Pad(const std::wstring& text, std::size_t width) {
  return text.size() >= width ? text + L" " : text + std::wstring(width - text.size(), L' ');
}

}  // namespace

// With `capture` no handle is duplicated or probed, and automatic colour stays off; kAlways still
// puts the escapes into the captured text.
Console::Console(HANDLE out, ColourChoice colour, bool capture)
    : out_(out ? out : ::GetStdHandle(STD_OUTPUT_HANDLE)), capture_(capture), start_(::GetTickCount64()) {
  ::InitializeCriticalSection(&lock_);
  // A copy of its own: the C runtime may close the standard handle when the
  // module's standard output is redirected (ModuleStdout).
  HANDLE copy = nullptr;
  // If duplication fails, the handle passed in stays in use.
  if (!capture_ && ::DuplicateHandle(::GetCurrentProcess(), out_, ::GetCurrentProcess(), &copy, 0, FALSE,
                                     DUPLICATE_SAME_ACCESS)) {
    // `owned_` closes the copy; `out_` is only a plain handle to it.
    owned_.reset(copy);
    out_ = copy;
  }
  DWORD mode = 0;
  // GetConsoleMode fails for files and pipes, which is how Write learns to send UTF-8 bytes there.
  console_ = !capture_ && ::GetConsoleMode(out_, &mode) != FALSE;
  if (colour == ColourChoice::kAlways) {
    colour_ = true;
  } else if (colour == ColourChoice::kAuto && console_) {
    // A console shows the escapes only with virtual-terminal processing on.
    colour_ = ::SetConsoleMode(out_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
  }
}

// No thread may still be speaking at this point, since the lock goes away.
Console::~Console() { ::DeleteCriticalSection(&lock_); }

double Console::seconds() const { return static_cast<double>(::GetTickCount64() - start_) / 1000.0; }

std::wstring Console::Stamp() const {
  wchar_t stamp[32] = {};
  // _snwprintf adds no terminator when the text fills its limit; holding it to 31 keeps the last
  // zero of the array.
  _snwprintf(stamp, 31, L"%8.3f  ", seconds());
  return stamp;
}

void Console::Say(Role role, const std::wstring& text) { SayTagged(role, L"", text); }

void Console::SayTagged(Role role, const std::wstring& tag, const std::wstring& text) {
  // Interlocked because several threads may warn at once, and this runs outside the lock.
  if (role == Role::kWarning) ::InterlockedIncrement(&warnings_);
  const RoleStyle& style = kStyles[static_cast<int>(role)];
  const std::wstring label = Pad(style.name, kRoleColumn);
  // The 10 is the width of Stamp, eight for the number and two spaces; change both together. With
  // the role column, continuation lines start at column 20.
  const std::wstring indent(10 + kRoleColumn, L' ');
  std::wstring line = Stamp();
  if (colour_) {
    line += L"\x1b[" + std::wstring(style.colour) + L"m" + label + L"\x1b[0m";
  } else {
    line += label;
  }
  if (!tag.empty()) line += (colour_ ? L"\x1b[2m" + tag + L"\x1b[0m" : tag) + L" ";
  // Continuation lines line up under the text of the first.
  std::size_t from = 0;
  bool first = true;
  // The "<=" lets an empty text still produce one line. "a\nb" takes two rounds, from 0 and from
  // 2, and stops at 4.
  while (from <= text.size()) {
    std::size_t to = text.find(L'\n', from);
    if (to == std::wstring::npos) to = text.size();
    std::wstring part = text.substr(from, to - from);
    // Text with CR LF line ends would otherwise send a stray carriage return to the terminal.
    if (!part.empty() && part.back() == L'\r') part.pop_back();
    if (!first) line += indent;
    if (role == Role::kWarning && colour_) {
      line += L"\x1b[31m" + part + L"\x1b[0m\n";
    } else {
      line += part + L"\n";
    }
    first = false;
    from = to + 1;
  }
  Write(line);
}

// Adds a line end only where one is missing; an empty text writes nothing.
void Console::Plain(const std::wstring& text) { Write(text.empty() || text.back() == L'\n' ? text : text + L"\n"); }

std::wstring Console::captured() const {
  ::EnterCriticalSection(&lock_);
  // Copied under the lock, since another thread may be appending.
  std::wstring copy = captured_;
  ::LeaveCriticalSection(&lock_);
  return copy;
}

// One write per call under the lock, so that threads never interleave lines.
void Console::Write(const std::wstring& text) {
  ::EnterCriticalSection(&lock_);
  if (capture_) {
    captured_ += text;
  } else if (console_) {
    DWORD written = 0;
    ::WriteConsoleW(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    // Files and pipes get UTF-8, while a console takes the UTF-16 text directly, whatever its code
    // page.
    const std::string bytes = ToUtf8(text);
    DWORD written = 0;
    ::WriteFile(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  ::LeaveCriticalSection(&lock_);
}

}  // namespace zr::tools
