// Module state that the control thread uses for the life of the process. A
// static object with a destructor would be destroyed by the runtime's
// teardown (at unload, or at process exit while the thread still runs), under
// the running thread; this storage constructs its object once and never
// destroys it.
#pragma once

#include <new>
#include <utility>

namespace zr {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace zr
