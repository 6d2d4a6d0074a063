// JetReadAhead: the rows of one table pass produced on a thread of their own, a few batches
// ahead of the thread that consumes them.
//
// The worker calls `produce` to append one row after another to batches of a small ring; the
// consumer takes the rows in the same order. A batch is laid out flat (the keys, then the
// cells row after row, their text in one buffer), so that handing it from one core to another
// moves a few streams of memory rather than a block per cell. What is ahead is bounded: at
// most Options::batches batches, each of at most Options::batchRows rows and about
// Options::batchBytes bytes of text, reused round the ring; never the whole pass.
//
// Where the batches are filled (Options::filling): on the worker, or on the consumer's own
// thread as it reaches each batch (in step: the same rows, with no second thread, in batches of
// Options::inStepRows), or measured. Handing batches from one core to another costs unevenly:
// on some pairs of CPUs the two threads together spend 1.3 to 1.5 times the CPU time of filling
// and taking the same rows on one, on others hardly more. A measured pass fills its first
// Options::measuredBatches batches in step, then as many on a worker, compares the CPU time per
// row of the two (for the worker both threads': the consumer's taking and waiting, the worker's
// filling), and goes on in step for the rest of the pass when the worker costs more than
// Options::workerCostBound times as much; it goes on measuring the worker's batches, and may
// move in step later, never back.
//
// States of the filling: measuring in step -> measuring the worker -> on the worker -> in step
// (or from the start on the worker, or in step). States of the worker: filling a batch ->
// waiting for a free one (the ring is full) -> ... -> done (the pass ended, `produce` raised, or
// Stop(), the move in step or the destructor stopped it between two rows). Once the pass has
// ended, every batch but those still to be taken gives its memory back, so that the ring's room
// is not held beside the whole result at the end of a pass; so do the batches filled larger
// than in step, once in step. Stop() and the destructor join the worker: no thread outlives its
// reader, and after Stop() the producer's state is where the worker left it, just after the
// last row it produced.
//
// Invariants:
//   1. A batch is touched by one thread at a time: the worker while it fills it, the consumer
//      from the moment it is handed over until it is given back (both under the mutex).
//   2. Rows come out in the order `produce` made them; an exception `produce` raised leaves
//      Next() once the rows made before it are consumed, and again at every later call.
//   3. `produce` runs on one thread at a time: on the worker while there is one, on the
//      consumer's only when none runs (before it starts, after it was joined); never after the
//      destructor returned.
//   4. The rows come out the same wherever they were filled.
#pragma once

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tv {

// One cell read ahead, in 16 bytes (the batches cross from one core to another: the smaller,
// the cheaper). What `value` holds follows the column's type as in JetCell: the integer (i),
// the bits of the double (d), or for text and bytes the offset of [offset, offset + size) in
// the batch's buffer, which a zero byte follows.
struct JetAheadCell {
    int64_t value = 0;
    uint32_t size = 0;
    bool null = true;
};

// A cell of a row read ahead that failed; cell kWholeRow for a row whose layout could not be
// read (every cell of it fails so).
struct JetAheadError {
    static constexpr size_t kWholeRow = size_t(-1);
    size_t row = 0, cell = 0;
    std::exception_ptr error;
};

// The text and bytes of a batch: one block, grown without being filled and kept round the
// ring, written by the worker with no check or copy beyond the bytes themselves.
class JetAheadBytes {
public:
    JetAheadBytes() = default;
    JetAheadBytes(JetAheadBytes&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          size_(std::exchange(o.size_, 0)),
          capacity_(std::exchange(o.capacity_, 0)) {}
    JetAheadBytes(const JetAheadBytes&) = delete;
    JetAheadBytes& operator=(const JetAheadBytes&) = delete;
    ~JetAheadBytes() { std::free(data_); }

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }  // keeps its room
    void reserve(size_t n) {
        if (n <= capacity_) return;
        char* d = static_cast<char*>(std::realloc(data_, n));
        if (!d) throw std::bad_alloc();
        data_ = d;
        capacity_ = n;
    }
    // Room for n more bytes at the end, which the caller writes and then keeps with Keep().
    // Raises std::bad_alloc.
    char* Room(size_t n) {
        if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
        return data_ + size_;
    }
    void Keep(size_t n) { size_ += n; }
    // Forgets the bytes from `n` on (keeps its room).
    void Truncate(size_t n) { size_ = std::min(size_, n); }
    // Gives its room back.
    void Release() {
        std::free(std::exchange(data_, nullptr));
        size_ = capacity_ = 0;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// Rows read ahead: `width` cells per row.
struct JetAheadBatch {
    size_t width = 0;
    std::vector<uint32_t> keys;         // one per row
    std::vector<JetAheadCell> cells;    // width per row
    JetAheadBytes bytes;                // the cells' text and bytes
    std::vector<JetAheadError> errors;  // usually empty
    uint32_t longest = 0;               // no cell's text or bytes is longer (or a row dropped since had one)
    size_t Rows() const { return keys.size(); }
    // Gives the room of its rows back (a batch that will not be filled again).
    void Release() {
        std::vector<uint32_t>().swap(keys);
        std::vector<JetAheadCell>().swap(cells);
        bytes.Release();
        std::vector<JetAheadError>().swap(errors);
    }
    // The failure of cell `cell` of row `row`, if it has one.
    std::exception_ptr ErrorOf(size_t row, size_t cell) const;
};

class JetReadAhead {
public:
    struct Options {
        // Large batches: the consumer takes a batch's rows in runs (see JetRunQuery), and each
        // batch handed over costs both sides a wake-up or a spin.
        size_t batchRows = 1024;                // rows per batch at most
        size_t batchBytes = size_t(256) << 10;  // a batch ends with the row that passes this
        size_t batches = 4;                     // batches in the ring
        // Measured suits a pass that hands out every row it visits (every batch then holds as
        // many rows on either side) and is long enough for measuring to be a small part of it.
        enum class Filling { OnWorker, InStep, Measured };
        Filling filling = Filling::Measured;
        size_t measuredBatches = 16;   // batches measured in step, then on the worker, then again and again
        double workerCostBound = 1.2;  // the worker's CPU time per row, at most, over that in step
        size_t inStepRows = 64;        // rows per batch filled in step (but while measuring)
    };
    // Appends the next row of the pass to `batch` (its `width` cells, then its key: a row is
    // in the batch once its key is) and returns true, or returns false at the end of the pass.
    // It may also return true having appended no row, after passing over many rows it drops, so
    // that a stop is not kept waiting for the rest of the pass. An exception it raises ends the
    // pass with that failure.
    using Produce = std::function<bool(JetAheadBatch& batch)>;

    // Starts the worker at once unless the batches are filled in step first; each row has
    // `width` cells.
    JetReadAhead(Produce produce, size_t width, Options options);
    ~JetReadAhead();
    JetReadAhead(const JetReadAhead&) = delete;
    JetReadAhead& operator=(const JetReadAhead&) = delete;

    // Moves to the next row, waiting for the worker when it is not there yet; false at the
    // end, or once the rows read before Stop() are all taken (then Drained() is true).
    // Rethrows the failure that ended the pass when it is reached (invariant 2).
    bool Next();
    // Moves to the next row of the current batch, if it has one: never waits, never crosses
    // into another batch (Next() does that, with all it may meet there).
    bool NextInBatch() {
        if (!current_ || index_ + 1 >= current_->rows.Rows()) return false;
        ++index_;
        return true;
    }
    // Stops the worker after the row it is on and joins it; the rows it read stay to be taken.
    // Whoever produced the rows may then go on from the last one the worker produced.
    void Stop();
    bool Drained() const { return drained_; }
    // Passes in this process that moved from the worker to in step after measuring (for tests).
    static uint64_t MovedInStep() { return movedInStep_.load(); }
    // Workers started in this process so far, and those not yet joined (for tests: the
    // kernel may still list a joined thread for a moment, so its thread list cannot tell).
    static uint64_t Started() { return started_.load(); }
    static int Running() { return running_.load(); }
    // The row Next() last moved to (only after it returned true): its batch and place in it.
    const JetAheadBatch& Batch() const { return current_->rows; }
    size_t Row() const { return index_; }

private:
    struct alignas(64) Slot {  // no two slots share a cache line (see below)
        JetAheadBatch rows;
        bool last = false;         // the pass ends after this batch's rows
        std::exception_ptr error;  // ... with this failure
        int64_t fillCpu = 0;       // the worker's CPU time filling it, in ns (0 when filled in step)
    };
    enum class Phase { MeasuringInStep, MeasuringWorker, OnWorker, InStep };
    void Run();
    bool Fill(Slot& slot, size_t rows, size_t bytes);
    Slot* TakeFull();
    Slot* FillHere();
    void StartWorker();
    void JoinWorker();
    void Measure(const Slot& taken);
    void EndLocked();

    Produce produce_;
    Options options_;
    std::vector<Slot> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot*> free_, full_;                     // under mutex_
    bool workerWaits_ = false, consumerWaits_ = false;  // under mutex_: whom to wake
    bool ended_ = false;                // under mutex_: the last batch is filled; no batch is filled again
    std::atomic<size_t> fullCount_{0};  // full_.size(), for the consumer to look at unlocked
    // What the worker reads at every row and the consumer changes at every row lie on cache
    // lines of their own: sharing one would make each row cost the cores a transfer.
    alignas(64) std::atomic<bool> stop_{false};  // set under mutex_, read by the worker between rows
    alignas(64) Slot* current_ = nullptr;        // the consumer's batch
    size_t index_ = 0;
    int spinSkips_ = 0;                       // the waits left to sleep at once, without spinning (see TakeFull)
    bool stopped_ = false, drained_ = false;  // the consumer's: Stop() was called, and all is taken
    // The consumer's measuring (see Measure): batches taken in this phase, the rows they held,
    // and the CPU time they cost since the phase's first batch; in step's cost per row.
    Phase phase_ = Phase::OnWorker;
    size_t phaseBatches_ = 0, phaseRows_ = 0, previousRows_ = 0;
    int64_t phaseStartCpu_ = 0, phaseWorkerCpu_ = 0;
    double inStepCostPerRow_ = 0;
    alignas(64) std::thread worker_;  // last: started once everything above exists
    static inline std::atomic<uint64_t> started_{0};
    static inline std::atomic<int> running_{0};
    static inline std::atomic<uint64_t> movedInStep_{0};
};

}  // namespace tv
