// The writer threads of audit records, bounded. A writer can block for as
// long as its folder does (a share that does not answer, an opportunistic lock
// held on its file), and the control thread raises records on every pass: one
// thread per record would pile up until a 32-bit host ran out of address
// space. So at most kMaxAuditWriters threads live at once, each with a small
// stack, and the records beyond them wait in a bounded queue.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

#include "audit/AuditRecord.h"

namespace zr {

inline constexpr long kMaxAuditWriters = 8;
inline constexpr std::size_t kMaxQueuedAuditJobs = 1024;
// Reserved, not committed: the writer needs a few pages of it.
inline constexpr SIZE_T kAuditWriterStackBytes = 64 * 1024;

enum class AuditSubmission {
  kStarted,     // a new writer thread took the job
  kQueued,      // the job waits for one of the live writers
  kQueueFull,   // dropped: every writer is busy and the queue is full
  kNotStarted,  // dropped: no writer thread could be started
};

// Hands `job` to a writer: a new writer thread while fewer than
// kMaxAuditWriters live, else the queue, which the live writers take in order.
// Never waits for a writer. A dropped job is released here; for kNotStarted
// `error` holds the thread start's error.
AuditSubmission SubmitAuditJob(std::unique_ptr<AuditWriteJob> job, DWORD& error);

// A pooled writer's routine: writes its first job (an AuditWriteJob*), then
// the queued ones, each as AuditWriterThread does, and ends when the queue
// is empty.
DWORD WINAPI AuditWriterPoolThread(LPVOID firstJob);

}  // namespace zr
