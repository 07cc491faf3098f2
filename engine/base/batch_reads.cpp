#include "engine/base/batch_reads.h"

#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace kxdb {

namespace {

// Submission entries of a thread's ring (the completion ring gets twice as
// many). Measured: reads of the system's cached pages cost about a quarter
// of a pread each when a few hundred go in one submission; longer rings
// gain nothing more.
constexpr unsigned kRingEntries = 256;
// Bytes one ring entry asks for (its result is a 32-bit count); the rest of
// a longer request is read by pread like any short read.
constexpr std::int64_t kMaxRingRead = std::int64_t{1} << 30;

std::atomic<bool> gForceFallback{false};

// Counts the forks this process came out of. A ring remembers the count it
// was made under; a different one means the ring is the parent's. Asking
// the system for the process id instead would cost a call per batch.
std::atomic<unsigned> gForkGeneration{0};

unsigned ForkGeneration() {
    static const bool watching = [] {
        pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)watching;
    return gForkGeneration.load(std::memory_order_relaxed);
}

int RingSetup(unsigned entries, io_uring_params* params) {
    return static_cast<int>(syscall(__NR_io_uring_setup, entries, params));
}

int RingEnter(int fd, unsigned toSubmit, unsigned minComplete, unsigned flags) {
    return static_cast<int>(syscall(__NR_io_uring_enter, fd, toSubmit, minComplete, flags, nullptr, 0));
}

// A request the ring did not finish: read (the rest of) it with pread. From
// the ring came got bytes (>= 0) or the error -got.
void FinishWithPread(TKXDBOSHandle handle, TOSReadRequest& r, std::int64_t got) {
    if (got < 0) got = 0;
    auto* p = static_cast<char*>(r.Buffer);
    const std::int64_t more = OSReadFileAt(handle, r.Offset + got, p + got, r.Count - got);
    if (more < 0) {
        r.Result = -1;
        r.Error = OSLastError();
        return;
    }
    r.Result = got + more;
}

// The io_uring of one thread: a submission ring of kRingEntries read
// requests and its completion ring, both mapped from the kernel.
class ReadRing {
public:
    ReadRing() = default;
    ReadRing(const ReadRing&) = delete;
    ReadRing& operator=(const ReadRing&) = delete;
    ~ReadRing() { Close(); }

    // Makes the ring on first use; false (for good) when the system refuses.
    // A process made by fork gets its own ring: the parent's is mapped
    // shared and must not be touched from here.
    bool Ready() {
        if (state_ == State::Ready && generation_ != ForkGeneration()) {
            Close();
            state_ = State::Untried;
        }
        if (state_ == State::Untried) state_ = Open() ? State::Ready : State::Unavailable;
        return state_ == State::Ready;
    }

    // Reads requests [0, n), n <= Entries(), through the ring. Results are
    // set as the ring gives them; requests the ring did not finish are
    // finished by pread. When the ring stops working, it is closed and the
    // thread reads with pread from then on.
    void Read(TKXDBOSHandle handle, TOSReadRequest* requests, std::size_t n) {
        // Every request starts as "not done by the ring": one the ring never
        // takes is read by pread below.
        for (std::size_t i = 0; i < n; ++i) requests[i].Result = -EAGAIN;
        unsigned tail = *sqTail_;
        std::size_t queued = 0;
        for (std::size_t i = 0; i < n; ++i) {
            TOSReadRequest& r = requests[i];
            if (r.Count == 0) {
                r.Result = 0;
                continue;
            }
            const unsigned index = tail & *sqMask_;
            io_uring_sqe& sqe = sqes_[index];
            std::memset(&sqe, 0, sizeof sqe);
            sqe.opcode = IORING_OP_READ;
            sqe.fd = handle;
            sqe.off = static_cast<std::uint64_t>(r.Offset);
            sqe.addr = reinterpret_cast<std::uint64_t>(r.Buffer);
            sqe.len = static_cast<std::uint32_t>(std::min(r.Count, kMaxRingRead));
            sqe.user_data = i;
            sqArray_[index] = index;
            ++tail;
            ++queued;
        }
        __atomic_store_n(sqTail_, tail, __ATOMIC_RELEASE);

        std::size_t submitted = 0;
        std::size_t completed = 0;
        bool broken = false;
        while (completed < queued) {
            const auto toSubmit = static_cast<unsigned>(queued - submitted);
            // When all of toSubmit is taken, the call waits for every read in
            // flight; when the kernel takes fewer it returns at once.
            const int taken = RingEnter(fd_, toSubmit, static_cast<unsigned>(queued - completed),
                                        IORING_ENTER_GETEVENTS);
            if (taken < 0) {
                if (errno == EINTR) continue;
                if ((errno == EAGAIN || errno == EBUSY) && submitted > completed) {
                    // Short of kernel memory or completion room: wait for
                    // a read in flight and take the completions, then try
                    // again.
                    if (RingEnter(fd_, 0, 1, IORING_ENTER_GETEVENTS) < 0 && errno != EINTR && errno != EAGAIN &&
                        errno != EBUSY) {
                        broken = true;
                        break;
                    }
                    completed += Reap(requests);
                    continue;
                }
                broken = true;
                break;
            }
            submitted += static_cast<std::size_t>(taken);
            const std::size_t got = Reap(requests);
            completed += got;
            if (taken == 0 && got == 0 && submitted == completed) {
                // Nothing taken and nothing in flight: the ring is of no use.
                broken = true;
                break;
            }
        }
        if (broken) {
            // Reads in flight still target their buffers: wait for them
            // before giving up the ring.
            while (completed < submitted) {
                if (RingEnter(fd_, 0, static_cast<unsigned>(submitted - completed), IORING_ENTER_GETEVENTS) < 0 &&
                    errno != EINTR && errno != EAGAIN && errno != EBUSY)
                    break;
                completed += Reap(requests);
            }
            // Entries the kernel never took stay in the submission ring; a
            // closed ring never takes them.
            Close();
            state_ = State::Unavailable;
        }

        bool unsupported = false;
        for (std::size_t i = 0; i < n; ++i) {
            TOSReadRequest& r = requests[i];
            const std::int64_t res = r.Result;
            if (r.Count == 0) continue;
            if (res >= 0 && (res == r.Count || res == 0)) {
                r.Result = res;
                continue;
            }
            // Short reads, interrupted or refused reads: pread gives the
            // final answer (and the errno value of a real failure).
            FinishWithPread(handle, r, res);
            if (res == -EINVAL && r.Result >= 0) unsupported = true;
        }
        if (unsupported && state_ == State::Ready) {
            // A kernel without the read operation answers every entry so.
            Close();
            state_ = State::Unavailable;
        }
    }

    static constexpr std::size_t Entries() { return kRingEntries; }

private:
    enum class State { Untried, Ready, Unavailable };

    bool Open() {
        io_uring_params params{};
        // One thread submits and waits: completions need not wake anyone
        // else. Kernels before 6.1 refuse these flags; then plainly.
        params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int fd = RingSetup(kRingEntries, &params);
        if (fd < 0 && errno == EINVAL) {
            params = io_uring_params{};
            fd = RingSetup(kRingEntries, &params);
        }
        if (fd < 0) return false;
        fd_ = fd;
        generation_ = ForkGeneration();
        sqMapSize_ = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        cqMapSize_ = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
        if (single) sqMapSize_ = cqMapSize_ = std::max(sqMapSize_, cqMapSize_);
        sqMap_ = mmap(nullptr, sqMapSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
        if (sqMap_ == MAP_FAILED) {
            sqMap_ = nullptr;
            Close();
            return false;
        }
        if (single) {
            cqMap_ = sqMap_;
        } else {
            cqMap_ = mmap(nullptr, cqMapSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                          IORING_OFF_CQ_RING);
            if (cqMap_ == MAP_FAILED) {
                cqMap_ = nullptr;
                Close();
                return false;
            }
        }
        sqesSize_ = params.sq_entries * sizeof(io_uring_sqe);
        void* sqes = mmap(nullptr, sqesSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
        if (sqes == MAP_FAILED) {
            Close();
            return false;
        }
        sqes_ = static_cast<io_uring_sqe*>(sqes);
        auto* sq = static_cast<char*>(sqMap_);
        auto* cq = static_cast<char*>(cqMap_);
        sqTail_ = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
        sqMask_ = reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
        sqArray_ = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
        cqHead_ = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
        cqTail_ = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
        cqMask_ = reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
        cqes_ = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
        return true;
    }

    void Close() {
        if (sqes_ != nullptr) munmap(sqes_, sqesSize_);
        if (cqMap_ != nullptr && cqMap_ != sqMap_) munmap(cqMap_, cqMapSize_);
        if (sqMap_ != nullptr) munmap(sqMap_, sqMapSize_);
        if (fd_ >= 0) close(fd_);
        sqes_ = nullptr;
        cqMap_ = sqMap_ = nullptr;
        fd_ = -1;
    }

    // Takes the completions there are; their count.
    std::size_t Reap(TOSReadRequest* requests) {
        unsigned head = *cqHead_;
        const unsigned tail = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
        std::size_t count = 0;
        for (; head != tail; ++head, ++count) {
            const io_uring_cqe& cqe = cqes_[head & *cqMask_];
            requests[cqe.user_data].Result = cqe.res;
        }
        __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
        return count;
    }

    State state_ = State::Untried;
    unsigned generation_ = 0;
    int fd_ = -1;
    void* sqMap_ = nullptr;
    void* cqMap_ = nullptr;
    std::size_t sqMapSize_ = 0;
    std::size_t cqMapSize_ = 0;
    std::size_t sqesSize_ = 0;
    io_uring_sqe* sqes_ = nullptr;
    unsigned* sqTail_ = nullptr;
    unsigned* sqMask_ = nullptr;
    unsigned* sqArray_ = nullptr;
    unsigned* cqHead_ = nullptr;
    unsigned* cqTail_ = nullptr;
    unsigned* cqMask_ = nullptr;
    io_uring_cqe* cqes_ = nullptr;
};

thread_local ReadRing tRing;

bool RingUsable() { return !gForceFallback.load(std::memory_order_relaxed) && tRing.Ready(); }

}  // namespace

bool OSReadFileBatch(TKXDBOSHandle handle, TOSReadRequest* requests, std::size_t count) {
    // Requests the system would refuse anyway are answered here, as
    // OSReadFileAt answers them.
    std::size_t valid = 0;
    for (std::size_t i = 0; i < count; ++i) {
        TOSReadRequest& r = requests[i];
        r.Error = 0;
        r.Result = 0;
        if (r.Count < 0 || r.Offset < 0) {
            r.Result = -1;
            r.Error = EINVAL;
        } else if (r.Count > 0) {
            ++valid;
        }
    }
    // One read gains nothing from the ring.
    if (valid > 1 && RingUsable()) {
        std::size_t i = 0;
        while (i < count) {
            // Pieces of valid requests the ring holds.
            while (i < count && requests[i].Error != 0) ++i;
            std::size_t j = i;
            while (j < count && j - i < ReadRing::Entries() && requests[j].Error == 0) ++j;
            if (j > i) tRing.Read(handle, requests + i, j - i);
            i = j;
            // The ring may have given up: the rest by pread.
            if (!RingUsable()) break;
        }
        for (; i < count; ++i)
            if (requests[i].Error == 0 && requests[i].Count > 0) FinishWithPread(handle, requests[i], 0);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            if (requests[i].Error == 0 && requests[i].Count > 0) FinishWithPread(handle, requests[i], 0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (requests[i].Result < 0) {
            OSSetLastError(requests[i].Error);
            return false;
        }
    }
    return true;
}

void OSForceBatchReadFallback(bool force) { gForceFallback.store(force, std::memory_order_relaxed); }

bool OSBatchReadsUseRing() { return RingUsable(); }

std::size_t OSBatchReadRingSize() { return ReadRing::Entries(); }

}  // namespace kxdb
