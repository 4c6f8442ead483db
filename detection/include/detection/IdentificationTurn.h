// One identification at a time. The drive scan (on the control thread) and
// the drive watcher (on its own thread) both trace drive letters through the
// device entries and report what they find through the reporter identity,
// which keeps the audit folder and the user between records: neither may
// run while the other does. A scan holds its turn for the whole scan; the
// watcher holds one for one drive (its identification and its report), and
// steps aside for a scan that waits, so a scan never waits longer than one
// drive of the watcher. A simulated machine is swapped in under a scan's turn.
#pragma once

namespace zr {

class IdentificationTurn {
 public:
  enum class Holder { kScan, kWatcher };

  // Waits for the turn. Never throws.
  explicit IdentificationTurn(Holder holder) noexcept;
  ~IdentificationTurn();
  IdentificationTurn(const IdentificationTurn&) = delete;
  IdentificationTurn& operator=(const IdentificationTurn&) = delete;
};

}  // namespace zr
