// The DBWIN side of the debug channel: the protocol that debug viewers use to
// receive OutputDebugString lines from every process of the session. The
// writer waits for DBWIN_BUFFER_READY, puts its process ID and ANSI text into
// the shared DBWIN_BUFFER and sets DBWIN_DATA_READY; only one listener can
// hold the objects at a time.
#include <process.h>

#include <cstring>

#include "DebugChannel.h"
#include "ToolText.h"
#include "log/BoundaryGuard.h"

namespace zr::tools {

namespace {

constexpr DWORD kBufferBytes = 4096;

unsigned __stdcall ListenerThread(void* channel) {
  static_cast<DebugChannel*>(channel)->ListenerLoop();
  return 0;
}

}  // namespace

bool DebugChannel::StartListener(std::wstring& note) {
  bufferReady_.reset(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
  if (bufferReady_ && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Taking the buffer over would steal lines from the viewer already running.
    bufferReady_.reset();
    note = L"another debug viewer holds DBWIN_BUFFER_READY: the DBWIN listener stays off";
    return false;
  }
  dataReady_.reset(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
  mapping_.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes, L"DBWIN_BUFFER"));
  if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, kBufferBytes));
  if (!bufferReady_ || !dataReady_ || !view_) {
    note = L"the DBWIN objects cannot be created (" + SystemMessage(::GetLastError()) + L"): the DBWIN listener stays off";
    return false;
  }
  listener_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ListenerThread, this, 0, nullptr)));
  if (!listener_) {
    note = L"the DBWIN listener thread cannot start";
    return false;
  }
  note = L"DBWIN listener on (DBWIN_BUFFER, DBWIN_BUFFER_READY, DBWIN_DATA_READY)";
  return true;
}

void DebugChannel::ListenerLoop() {
  const HANDLE waits[] = {dataReady_.get(), stop_.get()};
  const DWORD self = ::GetCurrentProcessId();
  ::SetEvent(bufferReady_.get());
  for (;;) {
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    const auto* block = static_cast<const char*>(view_.get());
    DWORD processId = 0;
    std::memcpy(&processId, block, sizeof processId);
    const char* text = block + sizeof processId;
    std::size_t length = 0;
    while (length < kBufferBytes - sizeof processId && text[length] != '\0') ++length;
    const std::string bytes(text, length);
    // The writer waits for the buffer; hand it back before any slow work.
    ::SetEvent(bufferReady_.get());
    if (processId == self && !ownLinesByDbwin_) {
      ::EnterCriticalSection(&lock_);
      ++counts_.echoed;
      ::LeaveCriticalSection(&lock_);
      continue;
    }
    // Out of memory: this line is lost; the listener carries on.
    RunGuarded([&] { AcceptPiece(processId, processId, FromCodePage(bytes, CP_ACP)); }, [] {});
  }
}

}  // namespace zr::tools
