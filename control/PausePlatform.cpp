// Production binding of the pause: the real Sleep.
#include "control/PausePlatform.h"

namespace zr {

namespace {

const PausePlatform kReal = {&::Sleep};

PausePlatform g_current = kReal;

}  // namespace

PausePlatform& PauseCalls() { return g_current; }

const PausePlatform& RealPauseCalls() { return kReal; }

}  // namespace zr
