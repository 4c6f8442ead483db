/* ZRUDiskCtrl.dll: the removable-media control module of the host-audit
 * agent. The host process loads the DLL and calls its one export once; the
 * module then runs on a thread of its own for the life of the process.
 *
 * The export has no arguments, so the caller and the DLL agree on the stack
 * whether the caller assumes __cdecl (declared here, as the DLL defines it)
 * or __stdcall. It is exported by its plain name, "UDiskCtrl", with no
 * decoration: GetProcAddress(module, "UDiskCtrl") finds it. Usable from C
 * (C89 and later) and C++. */
#ifndef ZRUDISKCTRL_H
#define ZRUDISKCTRL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the module: its control thread, once per process (a second call
 * starts nothing). Returns 0 at once, also when the thread cannot be
 * started. Loading the DLL does nothing by itself; there is no stop call,
 * and the module keeps itself loaded once started. */
int __cdecl UDiskCtrl(void);

/* The export's type, for a host that loads the DLL at run time:
 *   PFN_UDISKCTRL start = (PFN_UDISKCTRL)GetProcAddress(module, "UDiskCtrl"); */
typedef int(__cdecl* PFN_UDISKCTRL)(void);

#ifdef __cplusplus
}
#endif

#endif /* ZRUDISKCTRL_H */
