// Placeholder until the drive enumeration lands: the policy pass already
// calls it at the right moment, so only this body changes.
#include "DriveScan.h"

namespace zr {

void ScanRemovableDrives() {}

}  // namespace zr
