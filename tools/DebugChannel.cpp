// The debug channel's in-process capture, line joining and printer (see
// DebugChannel.h); the DBWIN side is in DbwinListener.cpp.
#include "DebugChannel.h"

#include <process.h>

#include "log/BoundaryGuard.h"
#include "tools/DebugPrintText.h"

namespace zr::tools {

namespace {

DebugChannel* g_channel = nullptr;

// Runs on the thread that raised the exception. The channel pointer is read once, so the null test
// and the later call use the same value. When ReadDebugPrint returns false, the search for a
// handler goes on as if this one were absent.
LONG CALLBACK OnDebugPrint(EXCEPTION_POINTERS* info) {
  std::wstring piece;
  LONG verdict = EXCEPTION_CONTINUE_SEARCH;
  DebugChannel* channel = g_channel;
  if (channel == nullptr || !zr::test::ReadDebugPrint(info->ExceptionRecord, piece, verdict)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Out of memory: the line is lost, but the debugger chain goes on.
  RunGuarded([&] { channel->AcceptPiece(::GetCurrentThreadId(), 0, piece); }, [] {});
  return verdict;
}

unsigned __stdcall PrinterThread(void* channel) {
  static_cast<DebugChannel*>(channel)->PrinterLoop();
  return 0;
}

}  // namespace

// Goes from the narrowest prefix to the broadest: "KVR ZRUDiskCtrl version 3" gives "Debug", "KVR
// ZRUDiskCtrl: x" gives "REMOVABLE_MEDIA_CTRL", and "KVR x" gives "Debug" again. With the second
// test first, version and drive lines would land in the wrong category.
std::wstring DebugCategory(const std::wstring& line) {
  // The module-named lines of "Debug": the build's version, at the start,
  // and the drive watcher's.
  for (const wchar_t* debugLine : {L"KVR ZRUDiskCtrl version ", L"KVR ZRUDiskCtrl drive "}) {
    if (line.rfind(debugLine, 0) == 0) return L"Debug";
  }
  if (line.rfind(L"KVR ZRUDiskCtrl", 0) == 0) return L"REMOVABLE_MEDIA_CTRL";
  if (line.rfind(L"KVR ", 0) == 0) return L"Debug";
  return L"identification";
}

// stop_ is manual-reset because the printer and the listener both wait on it, and one SetEvent has
// to release both. The other two events reset themselves with each wait they satisfy.
DebugChannel::DebugChannel(Console& console, std::size_t queueLines)
    : console_(console),
      queueLines_(queueLines),
      queued_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      shown_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  ::InitializeCriticalSection(&lock_);
}

DebugChannel::~DebugChannel() {
  Stop();
  ::DeleteCriticalSection(&lock_);
}

bool DebugChannel::Start(bool inProcess, bool dbwin, std::wstring& note, bool ownLinesByDbwin) {
  if (!queued_ || !shown_ || !stop_) return false;
  ownLinesByDbwin_ = ownLinesByDbwin;
  printer_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &PrinterThread, this, 0, nullptr)));
  if (!printer_) return false;
  if (inProcess) {
    // Set before the handler is registered, as the handler may run on another thread at once.
    g_channel = this;
    handler_ = ::AddVectoredExceptionHandler(1, &OnDebugPrint);
  }
  // A listener that stays off is no failure of Start; only the note tells.
  if (dbwin) StartListener(note);
  return true;
}

// Can run twice, since the destructor calls it again: the handler and thread handles are cleared
// here, so a second call finds nothing to remove or wait for.
void DebugChannel::Stop() {
  if (handler_ != nullptr) {
    ::RemoveVectoredExceptionHandler(handler_);
    handler_ = nullptr;
  }
  if (g_channel == this) g_channel = nullptr;
  if (stop_) ::SetEvent(stop_.get());
  if (listener_) ::WaitForSingleObject(listener_.get(), 5000);
  if (printer_) ::WaitForSingleObject(printer_.get(), 5000);
  listener_.reset();
  printer_.reset();
}

// Joins pieces per source: "ab\r" and then "\ncd" from one thread give the line "ab" and leave
// "cd" pending until its own line feed comes.
void DebugChannel::AcceptPiece(DWORD source, DWORD processId, const std::wstring& piece) {
  std::vector<DebugLine> complete;
  ::EnterCriticalSection(&lock_);
  std::wstring& pending = partial_[source];
  pending += piece;
  // The module ends its lines with CR LF; the identification block sends its
  // line ends as pieces of their own.
  for (std::size_t end; (end = pending.find(L'\n')) != std::wstring::npos;) {
    std::wstring text = pending.substr(0, end);
    if (!text.empty() && text.back() == L'\r') text.pop_back();
    pending.erase(0, end + 1);
    // Braces evaluate from left to right, so the category is taken from the text before the text
    // is moved away.
    complete.push_back({console_.seconds(), processId, DebugCategory(text), std::move(text), processId == 0 ? source : 0});
  }
  // Keeps the map from growing with every thread that ever wrote; `pending` dangles from here on.
  if (pending.empty()) partial_.erase(source);
  ::LeaveCriticalSection(&lock_);
  for (DebugLine& line : complete) Enqueue(std::move(line));
}

void DebugChannel::Enqueue(DebugLine line) {
  ::EnterCriticalSection(&lock_);
  if (queue_.size() >= queueLines_) {
    ++counts_.dropped;
    ++droppedUnreported_;
  } else {
    queue_.push_back(std::move(line));
  }
  ::LeaveCriticalSection(&lock_);
  ::SetEvent(queued_.get());
}

// Drops are reported before the next line that made it, or when the channel
// stops: the count sits where the gap is.
void DebugChannel::PrinterLoop() {
  const HANDLE waits[] = {queued_.get(), stop_.get()};
  for (;;) {
    // If both events are set, the lower index wins; stop_ stays set and is seen on the next wait.
    const bool stopping = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0;
    // Drains the whole queue, as several SetEvent calls before a wake-up leave only one signal.
    for (;;) {
      DebugLine line;
      ::EnterCriticalSection(&lock_);
      const bool have = !queue_.empty();
      if (have) {
        line = std::move(queue_.front());
        queue_.pop_front();
      }
      // With nothing queued and no stop, the count stays for a later round.
      const int dropped = have || stopping ? droppedUnreported_ : 0;
      droppedUnreported_ -= dropped;
      ::LeaveCriticalSection(&lock_);
      if (dropped > 0) {
        console_.Say(Role::kWarning, std::to_wstring(dropped) +
                                         L" debug line(s) arrived while the queue was full and were dropped");
      }
      if (!have) break;
      Show(line);
    }
    ::SetEvent(shown_.get());
    if (stopping) return;
  }
}

void DebugChannel::Show(const DebugLine& line) {
  std::wstring tag = line.category;
  if (line.processId != 0) tag = L"pid " + std::to_wstring(line.processId) + L" " + tag;
  // Printed outside the lock, so a slow console does not hold up threads that are writing debug
  // lines.
  console_.SayTagged(Role::kDebug, L"[" + tag + L"]", line.text);
  ::EnterCriticalSection(&lock_);
  ++counts_.perCategory[line.category];
  if (line.processId != 0) ++counts_.otherProcesses;
  shownLines_.push_back(line);
  ::LeaveCriticalSection(&lock_);
}

std::vector<DebugLine> DebugChannel::TakeShown() {
  ::EnterCriticalSection(&lock_);
  std::vector<DebugLine> lines;
  lines.swap(shownLines_);
  ::LeaveCriticalSection(&lock_);
  return lines;
}

DebugCounts DebugChannel::counts() const {
  ::EnterCriticalSection(&lock_);
  DebugCounts copy = counts_;
  ::LeaveCriticalSection(&lock_);
  return copy;
}

}  // namespace zr::tools
