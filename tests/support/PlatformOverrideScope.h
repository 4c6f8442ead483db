// One scoped override per seam: saves a seam's table when made and puts it
// back when its scope ends, whatever the test swapped in between.
#pragma once

#include "audit/AuditPlatform.h"
#include "control/PausePlatform.h"
#include "detection/DevicePlatform.h"
#include "environment/IdentityPlatform.h"

namespace zr::test {

template <typename Table, Table& (*Current)()>
class ScopedPlatform {
 public:
  ScopedPlatform() : saved_(Current()) {}
  ~ScopedPlatform() { Current() = saved_; }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  // The table as it was when this scope began.
  const Table& saved() const { return saved_; }

 private:
  Table saved_;
};

using IdentityOverride = ScopedPlatform<IdentityPlatform, &IdentityCalls>;
using AuditCallsOverride = ScopedPlatform<AuditPlatform, &AuditCalls>;
using DeviceCallsOverride = ScopedPlatform<DevicePlatform, &DeviceCalls>;
using PauseOverride = ScopedPlatform<PausePlatform, &PauseCalls>;

}  // namespace zr::test
