#include "NamedEvent.h"

#include <stdexcept>

namespace zr::test {

NamedEvent::NamedEvent(const std::wstring& name, bool initiallySet)
    : handle_(::CreateEventW(nullptr, TRUE, initiallySet ? TRUE : FALSE, name.c_str())) {
  if (handle_ == nullptr) throw std::runtime_error("cannot create the test event");
  // A leftover from an earlier test would carry its state into this one.
  if (::GetLastError() == ERROR_ALREADY_EXISTS && !initiallySet) ::ResetEvent(handle_);
}

NamedEvent::~NamedEvent() { ::CloseHandle(handle_); }

}  // namespace zr::test
