// One owner type for every OS resource the module, its simulator and its tests
// acquire (handles, registry keys, heap blocks, snapshots, searches, views, C
// streams, device handles and sets), with all their traits, so that "released
// on every path" holds by construction rather than by discipline at each
// return.
#pragma once

#include <windows.h>

#include <cstdio>
#include <utility>

namespace zr {

// Traits supply Invalid() and Close(T). Close runs at most once per value.
template <typename T, typename Traits>
class UniqueResource {
 public:
  UniqueResource() noexcept = default;
  explicit UniqueResource(T value) noexcept : value_(value) {}
  ~UniqueResource() { reset(); }

  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::Invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives ownership away; the caller must close what it receives.
  [[nodiscard]] T release() noexcept {
    T value = value_;
    value_ = Traits::Invalid();
    return value;
  }

  // Closing must not disturb the error code of the call that failed just
  // before: callers read GetLastError after their owners have gone.
  void reset(T value = Traits::Invalid()) noexcept {
    if (valid()) {
      const DWORD savedError = ::GetLastError();
      Traits::Close(value_);
      ::SetLastError(savedError);
    }
    value_ = value;
  }

  // For out parameters of acquiring calls: releases the old value first.
  T* put() noexcept {
    reset();
    return &value_;
  }

 private:
  T value_ = Traits::Invalid();
};

struct HandleTraits {
  static HANDLE Invalid() noexcept { return nullptr; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};

// CreateFileW and CreateToolhelp32Snapshot report failure as INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};

struct RegKeyTraits {
  static HKEY Invalid() noexcept { return nullptr; }
  static void Close(HKEY k) noexcept { ::RegCloseKey(k); }
};

struct ProcessHeapTraits {
  static void* Invalid() noexcept { return nullptr; }
  static void Close(void* p) noexcept { ::HeapFree(::GetProcessHeap(), 0, p); }
};

struct FindHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::FindClose(h); }
};

struct MappedViewTraits {
  static void* Invalid() noexcept { return nullptr; }
  static void Close(void* view) noexcept { ::UnmapViewOfFile(view); }
};

struct LocalBlockTraits {
  static wchar_t** Invalid() noexcept { return nullptr; }
  static void Close(wchar_t** block) noexcept { ::LocalFree(block); }
};

// A text the system allocated with LocalAlloc (ConvertSidToStringSidW).
struct LocalTextTraits {
  static wchar_t* Invalid() noexcept { return nullptr; }
  static void Close(wchar_t* text) noexcept { ::LocalFree(text); }
};

// A C stream; a caller that wants fclose's result releases the stream and
// closes it itself.
struct StreamTraits {
  static std::FILE* Invalid() noexcept { return nullptr; }
  static void Close(std::FILE* stream) noexcept { std::fclose(stream); }
};

// An owner released through a function of the caller's choosing: for what a
// seam hands out (a device handle, a device information set, a buffer), so
// that it goes back through the same seam.
template <typename T, T (*InvalidValue)(), void (*CloseValue)(T)>
struct ClosedThrough {
  static T Invalid() noexcept { return InvalidValue(); }
  static void Close(T value) noexcept { CloseValue(value); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueFileHandle = UniqueResource<HANDLE, FileHandleTraits>;
using UniqueRegKey = UniqueResource<HKEY, RegKeyTraits>;
using UniqueHeapBlock = UniqueResource<void*, ProcessHeapTraits>;
using UniqueFindHandle = UniqueResource<HANDLE, FindHandleTraits>;
using UniqueMappedView = UniqueResource<void*, MappedViewTraits>;
using UniqueLocalBlock = UniqueResource<wchar_t**, LocalBlockTraits>;
using UniqueLocalText = UniqueResource<wchar_t*, LocalTextTraits>;
using UniqueStream = UniqueResource<std::FILE*, StreamTraits>;

}  // namespace zr
