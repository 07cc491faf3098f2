#pragma once
// Many positioned reads of one file at once.
//
// A walk that needs units scattered over a file would pay the system's cost
// of one read call per unit. OSReadFileBatch hands all of them to the kernel
// together through an io_uring submission ring of the calling thread (made on
// first use, closed when the thread ends) and waits for all of them. Where
// the ring cannot be had (an old kernel, io_uring switched off or refused by
// a seccomp filter) the thread reads them one by one with pread from then on;
// the results are the same either way.
#include <cstddef>
#include <cstdint>

#include "engine/base/os_services.h"

namespace kxdb {

// One read: Count bytes at Offset into Buffer. Result is what OSReadFileAt
// would answer for it: the bytes read (fewer than Count only at the file's
// end), or -1 with the errno value in Error.
struct TOSReadRequest {
    std::int64_t Offset = 0;
    void* Buffer = nullptr;
    std::int64_t Count = 0;
    std::int64_t Result = 0;
    int Error = 0;
};

// Reads every request (in no particular order; the buffers must not overlap).
// True when none failed; otherwise false with the first failing request's
// errno value as the thread's last error (OSLastError).
bool OSReadFileBatch(TKXDBOSHandle handle, TOSReadRequest* requests, std::size_t count);

// Test seams. force = true makes every thread read with pread only (its ring,
// if any, stays unused); false lets the threads use their rings again.
void OSForceBatchReadFallback(bool force);
// True when the calling thread has a working ring (makes it if needed and
// allowed): whether OSReadFileBatch goes through io_uring here.
bool OSBatchReadsUseRing();
// Requests the ring takes in one submission (batches that are longer go in
// several pieces).
std::size_t OSBatchReadRingSize();

}  // namespace kxdb
