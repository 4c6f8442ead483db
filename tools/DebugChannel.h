// The module's debug output as the simulator shows it: caught in this
// process (the debug-print exception, in its ANSI form under Wine and its
// wide form on Windows 10 and later) and, for a module in another process,
// through the DBWIN protocol that debug viewers use. Pieces are joined into
// lines per thread (or per process), each line gets the category it was
// written under, and a printer thread shows them live. A line that finds the
// queue full is counted, and the count shown: none goes missing unseen.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ConsoleOutput.h"
#include "environment/UniqueResource.h"

namespace zr::tools {

struct DebugLine {
  double seconds = 0;
  DWORD processId = 0;  // 0: this process, caught in-process
  std::wstring category;
  std::wstring text;
  DWORD threadId = 0;  // the writing thread, for lines caught in-process
};

// "REMOVABLE_MEDIA_CTRL" for the module's own messages, "Debug" for the
// audit file writer's, "identification" for the unswitched block of the
// device identification.
std::wstring DebugCategory(const std::wstring& line);

struct DebugCounts {
  std::map<std::wstring, int> perCategory;
  int otherProcesses = 0;  // lines that came through DBWIN from elsewhere
  int echoed = 0;          // this process's lines seen again through DBWIN
  int dropped = 0;
};

class DebugChannel {
 public:
  static constexpr std::size_t kQueueLines = 1024;

  explicit DebugChannel(Console& console, std::size_t queueLines = kQueueLines);
  ~DebugChannel();
  DebugChannel(const DebugChannel&) = delete;
  DebugChannel& operator=(const DebugChannel&) = delete;

  // Starts the printer, the in-process capture and the DBWIN listener. The
  // listener stays off, with `note` saying why, when another debug viewer
  // holds the DBWIN objects. `ownLinesByDbwin`: lines of this process that
  // DBWIN delivers are shown too (only when nothing catches them in-process).
  bool Start(bool inProcess, bool dbwin, std::wstring& note, bool ownLinesByDbwin = false);
  // Stops capturing, then prints what is still queued.
  void Stop();

  // Set whenever lines have been shown; TakeShown gives them once each.
  HANDLE shownEvent() const { return shown_.get(); }
  std::vector<DebugLine> TakeShown();
  DebugCounts counts() const;

  // Entry points of the two sources (public for the exception handler and
  // the listener thread).
  void AcceptPiece(DWORD source, DWORD processId, const std::wstring& piece);
  void ListenerLoop();
  void PrinterLoop();

 private:
  bool StartListener(std::wstring& note);
  void Enqueue(DebugLine line);
  void Show(const DebugLine& line);

  Console& console_;
  const std::size_t queueLines_;
  mutable CRITICAL_SECTION lock_;
  std::map<DWORD, std::wstring> partial_;  // by thread (in-process) or process (DBWIN)
  std::deque<DebugLine> queue_;
  std::vector<DebugLine> shownLines_;
  DebugCounts counts_;
  int droppedUnreported_ = 0;
  bool ownLinesByDbwin_ = false;
  PVOID handler_ = nullptr;
  UniqueHandle queued_;
  UniqueHandle shown_;
  UniqueHandle stop_;
  UniqueHandle printer_;
  UniqueHandle listener_;
  UniqueHandle bufferReady_;
  UniqueHandle dataReady_;
  UniqueHandle mapping_;
  UniqueMappedView view_;
};

}  // namespace zr::tools
