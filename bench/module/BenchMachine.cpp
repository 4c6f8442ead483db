#include "BenchMachine.h"

#include <string>

namespace zr::bench {

namespace {

// Every letter but the fixed system drive's, in drive-list order.
constexpr const wchar_t* kRemovableLetters = L"ABDEFGHIJKLMNOPQRSTUVWXYZ";

std::wstring Numbered(const wchar_t* head, int n) {
  wchar_t digits[8] = {};
  _snwprintf(digits, 7, L"%04d", n);
  return std::wstring(head) + digits;
}

// One slot of a built-in card reader: a removable drive whose disk hangs
// under a PCI node, so the identification walks the whole way and finds no
// "USB" at its end.
void AddCardReaderSlot(zr::test::FakeDeviceTree& tree, wchar_t letter, int n, DEVINST& nextNode) {
  using namespace zr::test;
  const DWORD number = static_cast<DWORD>(n);
  const DEVINST controller = nextNode++;
  tree.addNode(controller, Numbered(L"PCI\\VEN_10EC&DEV_5227&SUBSYS_00000000&REV_01\\4&1&", n));
  const DEVINST disk = nextNode++;
  tree.addNode(disk, Numbered(L"SD\\DISK&GENERIC&SD_CARD\\5&1&", n), controller);
  tree.addDrive(letter, DRIVE_REMOVABLE);
  tree.setVolume(letter, kDiskDeviceType, number);
  tree.addInterface(kDiskClass, {Numbered(L"\\\\?\\sd#disk&generic#", n) + L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                                 kDiskDeviceType, number, disk, true});
}

}  // namespace

void DescribeMachine(zr::test::FakeDeviceTree& tree, int removable, bool usb) {
  tree.addDrive(L'C', DRIVE_FIXED);
  DEVINST nextNode = 0x8000;  // clear of the nodes addUsbStorage gives out
  for (int i = 0; i < removable && i < kMostRemovableDrives; ++i) {
    const wchar_t letter = kRemovableLetters[i];
    if (usb) {
      // One stick per drive, each with its own serial number: one alert each.
      tree.addUsbStorage(Numbered(L"USB\\VID_0951&PID_1666\\BENCHSTICK", i + 1), std::wstring(1, letter));
    } else {
      AddCardReaderSlot(tree, letter, i + 1, nextNode);
    }
  }
}

DWORD MachineLetters(int removable) {
  DWORD letters = 1u << (L'C' - L'A');
  for (int i = 0; i < removable && i < kMostRemovableDrives; ++i) letters |= 1u << (kRemovableLetters[i] - L'A');
  return letters;
}

}  // namespace zr::bench
