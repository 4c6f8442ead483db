// A named event created by the test, as the agent's other components create
// the events the module opens. Manual-reset, so a test can look at its state
// without changing it.
#pragma once

#include <windows.h>

#include <string>

namespace zr::test {

class NamedEvent {
 public:
  explicit NamedEvent(const std::wstring& name, bool initiallySet = false);
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  HANDLE handle() const { return handle_; }
  bool isSet() const { return ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }
  // True when the event became set within `milliseconds`.
  bool waitSet(DWORD milliseconds) const { return ::WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }
  void set() const { ::SetEvent(handle_); }
  void reset() const { ::ResetEvent(handle_); }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace zr::test
