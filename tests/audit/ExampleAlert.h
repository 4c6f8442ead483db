// The audit file of the example alert (time 2024-03-05 14:07:09, user alice,
// VID_1234, PID_ABCD, serial 0123456789AB, action 拔出), byte for byte.
#pragma once

namespace zr::test {

inline constexpr char kExampleAuditFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Records>\r\n"
    "<UDiskOperationAlertRecord>\r\n"
    "<Actions>\xE6\x8B\x94\xE5\x87\xBA</Actions>\r\n"
    "<PID>PID_ABCD</PID>\r\n"
    "<SerialNumber>0123456789AB</SerialNumber>\r\n"
    "<Time>20240305140709</Time>\r\n"
    "<User>alice</User>\r\n"
    "<VID>VID_1234</VID>\r\n"
    "</UDiskOperationAlertRecord>\r\n"
    "</Records>\r\n";

}  // namespace zr::test
