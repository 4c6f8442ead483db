// The bounded writer threads (see AuditWriterPool.h).
#include "AuditWriterPool.h"

#include "AuditWriter.h"
#include "environment/UniqueResource.h"

namespace zr {

namespace {

// Module state for the life of the process: plain data under a lock that
// needs no set-up or tear-down. The lock is held only to count and to take or
// put one pointer, never while a file is written, so the control thread does
// not wait for a writer.
struct WriterPool {
  SRWLOCK lock;
  long live;
  std::size_t head;
  std::size_t queued;
  AuditWriteJob* ring[kMaxQueuedAuditJobs];
};

WriterPool g_pool = {SRWLOCK_INIT, 0, 0, 0, {}};

class PoolLock {
 public:
  PoolLock() { ::AcquireSRWLockExclusive(&g_pool.lock); }
  ~PoolLock() { ::ReleaseSRWLockExclusive(&g_pool.lock); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
};

// The next queued job, or null when there is none; a writer that gets null
// has left the pool.
AuditWriteJob* TakeQueuedJob() {
  PoolLock lock;
  if (g_pool.queued == 0) {
    --g_pool.live;
    return nullptr;
  }
  AuditWriteJob* job = g_pool.ring[g_pool.head];
  g_pool.ring[g_pool.head] = nullptr;
  g_pool.head = (g_pool.head + 1) % kMaxQueuedAuditJobs;
  --g_pool.queued;
  return job;
}

}  // namespace

AuditSubmission SubmitAuditJob(std::unique_ptr<AuditWriteJob> job, DWORD& error) {
  {
    PoolLock lock;
    if (g_pool.live >= kMaxAuditWriters) {
      if (g_pool.queued >= kMaxQueuedAuditJobs) return AuditSubmission::kQueueFull;
      g_pool.ring[(g_pool.head + g_pool.queued) % kMaxQueuedAuditJobs] = job.release();
      ++g_pool.queued;
      return AuditSubmission::kQueued;
    }
    ++g_pool.live;  // this writer's place, held while it starts
  }
  // From a successful start on, the job belongs to the thread.
  const UniqueHandle thread(::CreateThread(nullptr, kAuditWriterStackBytes, AuditWriterPoolThread, job.get(),
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (thread) {
    static_cast<void>(job.release());
    return AuditSubmission::kStarted;
  }
  error = ::GetLastError();
  // Jobs queued meanwhile stay for the live writers, or for the next writer
  // that starts.
  PoolLock lock;
  --g_pool.live;
  return AuditSubmission::kNotStarted;
}

DWORD WINAPI AuditWriterPoolThread(LPVOID firstJob) {
  for (LPVOID job = firstJob; job != nullptr; job = TakeQueuedJob()) AuditWriterThread(job);
  return 0;
}

}  // namespace zr
