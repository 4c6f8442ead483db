// The few entry points into the OS that a test cannot present for real under
// Wine (a machine without a shell, the module running as SYSTEM, a USB stick
// behind a drive letter, a chosen local time) or that would make every test
// slow (the loop's pauses). Production binds them to the real calls; a test
// may swap an entry and must put it back. Registry, INI files, files, folders,
// events and threads never go through here.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace zr {

struct ProcessEntry {
  DWORD processId = 0;
  std::wstring imageName;
};

struct PlatformTable {
  // --- Identity and pacing ---
  // User name of the calling thread (GetUserNameW).
  BOOL(WINAPI* getThreadUserName)(LPWSTR buffer, LPDWORD size);
  // The running processes in snapshot order; false when no snapshot can be taken.
  bool (*snapshotProcesses)(std::vector<ProcessEntry>& processes);
  // The loop's and the policy pass's waits (Sleep).
  void(WINAPI* pause)(DWORD milliseconds);
  // Ends an impersonation on the calling thread (RevertToSelf).
  BOOL(WINAPI* revertToSelf)();

  // --- Clock, temporary names and the random draw (audit records) ---
  // Calendar time in whole seconds, 64 bits wide (_time64), so that it runs
  // on past 2038 in a 32-bit process.
  long long (*calendarTime)();
  // Calendar time converted with the machine's zone and daylight rules
  // (_localtime64_s); false when the conversion fails.
  bool (*toLocalTime)(long long seconds, std::tm& local);
  // Local time with milliseconds (GetLocalTime).
  void(WINAPI* getLocalTime)(LPSYSTEMTIME now);
  // GetTempFileNameW for a folder held by its handle (CreateTempFileIn):
  // creates the empty file it names in that folder; `name` receives the file
  // name alone. The number, or 0 with the last error set.
  UINT (*getTempFileName)(HANDLE folder, LPCWSTR prefix, UINT unique, LPWSTR name);
  // The seedable generator behind the fallback file name; draws 0 to 32767.
  void (*seedRandom)(unsigned seed);
  int (*drawRandom)();

  // --- The audit file's last two steps ---
  // Puts the written file's data on disk before it takes its final name
  // (FlushFileBuffers).
  BOOL(WINAPI* flushFile)(HANDLE file);
  // Renames an open file within the folder held by `folder`, replacing
  // nothing (RenameRelative). 0 or a Win32 error.
  DWORD (*renameFile)(HANDLE file, HANDLE folder, LPCWSTR name);

  // --- Drives and devices (drive scan, device identification) ---
  DWORD(WINAPI* getLogicalDriveStrings)(DWORD length, LPWSTR buffer);
  UINT(WINAPI* getDriveType)(LPCWSTR root);
  // CreateFileW on volumes and device interfaces; closed with closeDevice.
  HANDLE(WINAPI* openDevice)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
  BOOL(WINAPI* deviceIoControl)(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out,
                                DWORD outBytes, LPDWORD returned, LPOVERLAPPED overlapped);
  BOOL(WINAPI* closeDevice)(HANDLE device);
  HDEVINFO(WINAPI* getClassDevs)(const GUID* interfaceClass, PCWSTR enumerator, HWND parent, DWORD flags);
  BOOL(WINAPI* enumDeviceInterfaces)(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                                     DWORD index, PSP_DEVICE_INTERFACE_DATA data);
  BOOL(WINAPI* getDeviceInterfaceDetail)(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                         PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailBytes,
                                         PDWORD requiredBytes, PSP_DEVINFO_DATA device);
  BOOL(WINAPI* destroyDeviceInfoList)(HDEVINFO set);
  CONFIGRET(WINAPI* getParentDevice)(PDEVINST parent, DEVINST device, ULONG flags);
  CONFIGRET(WINAPI* getDeviceId)(DEVINST device, PWSTR buffer, ULONG length, ULONG flags);
  // The interface detail buffer (process heap); null when it cannot be had.
  void* (*allocateDeviceBuffer)(std::size_t bytes);
  void (*freeDeviceBuffer)(void* buffer);
};

PlatformTable& Platform();

// The production binding, for tests that restore it.
const PlatformTable& RealPlatform();

}  // namespace zr
