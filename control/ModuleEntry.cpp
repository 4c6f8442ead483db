// The DLL's entry points: the loader's notifications, which do nothing, and
// the one export the agent's host calls.
#include <windows.h>

#include "ControlLoop.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Takes no arguments, so cdecl and stdcall callers agree on the stack; the
// .def file exports it under its plain name.
extern "C" int UDiskCtrl(void) { return zr::StartControlThread(); }
