// Names shared with the agent's other components. They create the events; the
// module only opens and sets them (or, for the wake event, waits on it).
#pragma once

namespace zr {

inline constexpr const wchar_t* LoopWakeEvent = L"Global\\8dbeb09e-3e63-474a-9b75-5331f269c369";
inline constexpr const wchar_t* UsbControlSignal = L"Global\\4541ce93-b27c-d4e1-ba6b-f99315778f0f";
inline constexpr const wchar_t* PhoneControlSignal = L"Global\\6ae81c7e-eeff-4867-ada0-ed36b7dc4826";
// Set after an audit record has been written, for the agent's log collector.
inline constexpr const wchar_t* AuditLogSignal = L"Global\\92540d63-ad5c-b444-f6f8-afed86c0aa50";

}  // namespace zr
