// Reads, sets or deletes a value of the real "Volatile Environment" of the
// session user (the same hive under Wine, where the shell runs as the test's
// own user) and puts the original back afterwards.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace zr::test {

class VolatileValue {
 public:
  explicit VolatileValue(const wchar_t* name) : name_(name) { original_ = get(); }
  ~VolatileValue() {
    if (original_) set(*original_);
    else remove();
  }
  VolatileValue(const VolatileValue&) = delete;
  VolatileValue& operator=(const VolatileValue&) = delete;

  std::optional<std::wstring> get() const {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, name_, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(value);
  }
  void set(const std::wstring& value) const {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name_, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  void remove() const { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, name_); }

 private:
  static constexpr const wchar_t* kKey = L"Volatile Environment";
  const wchar_t* name_;
  std::optional<std::wstring> original_;
};

}  // namespace zr::test
