#include "data/jet/sql/JetReadAhead.h"

#include <chrono>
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

}  // namespace

std::exception_ptr JetAheadBatch::ErrorOf(size_t row, size_t cell) const {
    for (const JetAheadError& e : errors)
        if (e.row == row && (e.cell == cell || e.cell == JetAheadError::kWholeRow)) return e.error;
    return nullptr;
}

JetReadAhead::JetReadAhead(Produce produce, size_t width, Options options)
    : produce_(std::move(produce)), options_(options), ring_(std::max<size_t>(1, options.batches)) {
    options_.batchRows = std::max<size_t>(1, options_.batchRows);
    for (Slot& s : ring_) {
        s.rows.width = width;
        s.rows.keys.reserve(options_.batchRows);
        s.rows.cells.reserve(options_.batchRows * width);
        s.rows.bytes.reserve(options_.batchBytes + 4096);  // a batch seldom grows past it
        free_.push_back(&s);
    }
    worker_ = std::thread([this] { Run(); });
    ++started_;
    ++running_;
}

JetReadAhead::~JetReadAhead() { Stop(); }

void JetReadAhead::Stop() {
    if (stopped_) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
    stopped_ = true;
    --running_;
}

// Fills `slot` with the next rows; false when the pass ended in it (or the reader stops).
bool JetReadAhead::Fill(Slot& slot) {
    JetAheadBatch& batch = slot.rows;
    batch.keys.clear();
    batch.cells.clear();
    batch.bytes.clear();  // keeps its room
    batch.errors.clear();
    slot.last = false;
    slot.error = nullptr;
    try {
        while (batch.Rows() < options_.batchRows && batch.bytes.size() < options_.batchBytes) {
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
        more = Fill(*batch);
        std::unique_lock lock(mutex_);
        full_.push_back(batch);
        fullCount_.store(full_.size(), std::memory_order_release);
        if (!more) {
            ended_ = true;
            for (Slot* s : free_) s->rows.Release();
        }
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
        if (stopped_ && fullCount_.load(std::memory_order_acquire) == 0) {
            current_ = nullptr;  // the worker is gone: nothing more will come
            drained_ = true;
            return false;
        }
        current_ = TakeFull();
        index_ = 0;
        if (current_->rows.Rows() > 0) return true;
    }
}

}  // namespace tv
