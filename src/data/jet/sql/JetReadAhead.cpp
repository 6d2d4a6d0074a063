#include "data/jet/sql/JetReadAhead.h"

#include <chrono>
#include <ctime>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>

namespace tv {

namespace {

// How long the consumer spins for a batch before it sleeps: a batch takes the worker some
// tens of microseconds, while being woken from a sleep can take longer than that.
constexpr auto kSpin = std::chrono::microseconds(100);
// After a spin that did not see the batch come (the worker is the slower side, and the spin
// only burnt a core), the consumer sleeps at once for this many waits before it spins again.
constexpr int kSkipsAfterVainSpin = 16;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The CPU time the calling thread has used, in ns (user and system).
int64_t ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::exception_ptr JetAheadBatch::ErrorOf(size_t row, size_t cell) const {
    for (const JetAheadError& e : errors)
        if (e.row == row && (e.cell == cell || e.cell == JetAheadError::kWholeRow)) return e.error;
    return nullptr;
}

JetReadAhead::JetReadAhead(Produce produce, size_t width, Options options)
    : produce_(std::move(produce)), options_(options), ring_(std::max<size_t>(1, options.batches)) {
    options_.batchRows = std::max<size_t>(1, options_.batchRows);
    options_.measuredBatches = std::max<size_t>(1, options_.measuredBatches);
    options_.inStepRows = std::max<size_t>(1, options_.inStepRows);
    for (Slot& s : ring_) {
        s.rows.width = width;
        s.rows.keys.reserve(options_.batchRows);
        s.rows.cells.reserve(options_.batchRows * width);
        s.rows.bytes.reserve(options_.batchBytes + 4096);  // a batch seldom grows past it
        free_.push_back(&s);
    }
    switch (options_.filling) {
    case Options::Filling::OnWorker: StartWorker(); break;
    case Options::Filling::InStep: phase_ = Phase::InStep; break;
    case Options::Filling::Measured: phase_ = Phase::MeasuringInStep; break;
    }
}

JetReadAhead::~JetReadAhead() { Stop(); }

// Raises std::system_error when no thread can be had.
void JetReadAhead::StartWorker() {
    worker_ = std::thread([this] { Run(); });
    ++started_;
    ++running_;
}

// Stops the worker, if there is one, after the row it is on, and joins it; what it filled stays
// in full_ to be taken.
void JetReadAhead::JoinWorker() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
    --running_;
    stop_ = false;  // no thread reads it now; a batch filled in step must not stop at once
}

void JetReadAhead::Stop() {
    if (stopped_) return;
    JoinWorker();
    stopped_ = true;
}

// Fills `slot` with the next rows, at most `rows` rows and about `bytes` bytes of text; false
// when the pass ended in it (or the reader stops).
bool JetReadAhead::Fill(Slot& slot, size_t rows, size_t bytes) {
    JetAheadBatch& batch = slot.rows;
    batch.keys.clear();
    batch.cells.clear();
    batch.bytes.clear();  // keeps its room
    batch.errors.clear();
    batch.longest = 0;
    slot.last = false;
    slot.error = nullptr;
    try {
        while (batch.Rows() < rows && batch.bytes.size() < bytes) {
            if (stop_.load(std::memory_order_relaxed)) break;
            if (!produce_(batch)) {
                slot.last = true;
                break;
            }
        }
    } catch (...) {
        slot.last = true;
        slot.error = std::current_exception();
    }
    return !slot.last;
}

// The worker: fills free batches and hands them over until the pass ends or it is stopped.
void JetReadAhead::Run() {
    pthread_setname_np(pthread_self(), "jet-read-ahead");
    for (bool more = true; more;) {
        Slot* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            workerWaits_ = true;
            changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
            workerWaits_ = false;
            if (stop_) return;
            batch = free_.front();
            free_.pop_front();
        }
        const bool measured = options_.filling == Options::Filling::Measured;
        const int64_t start = measured ? ThreadCpu() : 0;
        more = Fill(*batch, options_.batchRows, options_.batchBytes);
        batch->fillCpu = measured ? ThreadCpu() - start : 0;
        std::unique_lock lock(mutex_);
        full_.push_back(batch);
        fullCount_.store(full_.size(), std::memory_order_release);
        if (!more) EndLocked();
        const bool wake = consumerWaits_;
        lock.unlock();
        if (wake) changed_.notify_all();
    }
}

// Waits for the next batch the worker has filled. When the two sides keep pace, a batch is
// usually a moment away: the consumer spins a little before it sleeps (see kSpin). When the
// worker is the slower side, spinning would burn a core for nothing: after a spin in vain the
// consumer sleeps at once for a while (kSkipsAfterVainSpin).
JetReadAhead::Slot* JetReadAhead::TakeFull() {
    if (fullCount_.load(std::memory_order_acquire) == 0 && spinSkips_ > 0) {
        --spinSkips_;
    } else if (fullCount_.load(std::memory_order_acquire) == 0) {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        while (fullCount_.load(std::memory_order_acquire) == 0) {
            for (int i = 0; i < 64; ++i) Pause();
            if (std::chrono::steady_clock::now() > until) {
                spinSkips_ = kSkipsAfterVainSpin;
                break;
            }
        }
    }
    std::unique_lock lock(mutex_);
    consumerWaits_ = true;
    changed_.wait(lock, [&] { return !full_.empty(); });
    consumerWaits_ = false;
    Slot* batch = full_.front();
    full_.pop_front();
    fullCount_.store(full_.size(), std::memory_order_relaxed);
    return batch;
}

// Fills the next batch on the consumer's thread (no worker runs, and every batch is free).
// In step a batch is taken as soon as it is filled: a small one stays in the core's nearest
// caches and holds little memory beside the result. Measuring in step fills whole batches, as
// the worker does; once in step, the batches filled larger before give their room back.
JetReadAhead::Slot* JetReadAhead::FillHere() {
    size_t rows = options_.batchRows, bytes = options_.batchBytes;
    const bool small = phase_ == Phase::InStep && options_.inStepRows < rows;
    if (small) {
        bytes = std::max<size_t>(1, bytes / rows * options_.inStepRows);
        rows = options_.inStepRows;
    }
    Slot* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        slot = free_.back();  // the one just taken: in step, one batch is filled again and again
        free_.pop_back();
        if (small && slot->rows.keys.capacity() > rows) {
            slot->rows.Release();
            for (Slot* s : free_) s->rows.Release();
#ifdef __GLIBC__
            malloc_trim(0);  // their pages go back to the system, rather than idle beside the result
#endif
        }
    }
    slot->fillCpu = 0;
    if (!Fill(*slot, rows, bytes)) {
        std::lock_guard lock(mutex_);
        EndLocked();
    }
    return slot;
}

// The last batch is filled (under mutex_): no batch is filled again, and the free ones give
// their room back.
void JetReadAhead::EndLocked() {
    ended_ = true;
    for (Slot* s : free_) s->rows.Release();
}

// Counts the batch just taken into the phase's measure, and at the end of a measure moves on:
// from measuring in step to measuring the worker (started now), from measuring the worker to
// keeping it or to in step. A measure covers measuredBatches batches from the one taken at its
// start: the consumer's CPU time from then on (taking them, the waits between, and in step the
// filling) and the worker's time filling the batches taken meanwhile.
void JetReadAhead::Measure(const Slot& taken) {
    if (options_.filling != Options::Filling::Measured || phase_ == Phase::InStep) return;
    const int64_t now = ThreadCpu();
    if (phaseBatches_ == 0) {
        phaseStartCpu_ = now;
        phaseRows_ = 0;
        phaseWorkerCpu_ = 0;
    } else {
        phaseRows_ += previousRows_;
        phaseWorkerCpu_ += taken.fillCpu;
    }
    previousRows_ = taken.rows.Rows();
    if (phaseBatches_++ < options_.measuredBatches) return;
    const double costPerRow = double(now - phaseStartCpu_ + phaseWorkerCpu_) / double(std::max<size_t>(1, phaseRows_));
    phaseBatches_ = 0;  // the next measure starts at the next batch: the first a new worker fills waits for it
    if (phase_ == Phase::MeasuringInStep) {
        inStepCostPerRow_ = costPerRow;
        try {
            StartWorker();
            phase_ = Phase::MeasuringWorker;
        } catch (const std::system_error&) {
            phase_ = Phase::InStep;  // no thread to be had: the pass goes on as it began
        }
    } else if (costPerRow > options_.workerCostBound * inStepCostPerRow_) {
        JoinWorker();
        phase_ = Phase::InStep;
        ++movedInStep_;
    } else {
        phase_ = Phase::OnWorker;
    }
}

bool JetReadAhead::Next() {
    if (current_ && ++index_ < current_->rows.Rows()) return true;
    for (;;) {
        if (current_) {
            if (current_->last) {
                if (current_->error) std::rethrow_exception(current_->error);
                return false;
            }
            std::unique_lock lock(mutex_);
            if (ended_) current_->rows.Release();
            free_.push_back(current_);
            const bool wake = workerWaits_;
            lock.unlock();
            if (wake) changed_.notify_all();
        }
        if (!worker_.joinable() && fullCount_.load(std::memory_order_acquire) == 0) {
            if (stopped_) {
                current_ = nullptr;  // the worker is gone: nothing more will come
                drained_ = true;
                return false;
            }
            current_ = FillHere();
        } else {
            current_ = TakeFull();
        }
        index_ = 0;
        Measure(*current_);
        if (current_->rows.Rows() > 0) return true;
    }
}

}  // namespace tv
