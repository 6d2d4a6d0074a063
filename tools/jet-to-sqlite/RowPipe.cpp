/*
 * Decodes table rows on a reader thread and passes them in batches to the thread that calls Next.
 * Read fills a batch and Push queues it; one mutex guards the queue and flags, and one condition
 * variable serves both directions, so every change notifies all waiters.
 */
#include "RowPipe.h"

namespace jet2sqlite {

namespace {

constexpr size_t kBatchRows = 512;
constexpr size_t kBatchBytes = size_t(4) << 20;
constexpr size_t kQueuedBatches = 8;

// Thrown inside the reading thread to leave ReadRows when the caller has stopped.
struct Stopped {};

void Append(RowPipe::Batch& batch, const tv::JetTableDef& table, const std::vector<tv::JetCell>& row) {
    for (size_t j = 0; j < row.size(); ++j) {
        const tv::JetCell& c = row[j];
        const QByteArray& data = HoldsBytes(table.columns[j]) ? c.bytes : c.text;
        // Cells keep an offset, not a pointer, because the pool may move as it grows.
        batch.cells.push_back({c.null, c.i, c.d, batch.pool.size(), int(data.size())});
        batch.pool.insert(batch.pool.end(), data.begin(), data.end());
    }
}

}  // namespace

// reader_ is the last member declared, so the mutex, queue and flags exist before the thread
// starts using them.
RowPipe::RowPipe(const tv::JetDatabase& jet, const tv::JetTableDef& table)
    : reader_([this, &jet, &table] { Read(jet, table); }) {}

RowPipe::~RowPipe() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void RowPipe::Read(const tv::JetDatabase& jet, const tv::JetTableDef& table) {
    std::exception_ptr error;
    try {
        Batch batch;
        // A batch closes after a whole row: with 10 columns at 5120 cells, or earlier once its
        // pool reaches 4 MiB, which the last row may overshoot.
        const size_t cells = kBatchRows * table.columns.size();
        jet.ReadRows(table, [&](const std::vector<tv::JetCell>& row) {
            Append(batch, table, row);
            if (batch.cells.size() < cells && batch.pool.size() < kBatchBytes) return;
            Push(std::move(batch));
            batch = Batch();
        });
        if (!batch.cells.empty()) Push(std::move(batch));
    } catch (const Stopped&) {
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = error;
    changed_.notify_all();
}

void RowPipe::Push(Batch&& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || queue_.size() < kQueuedBatches; });
    // Unwinds through ReadRows to Read, which swallows it, so stopping is not reported as an
    // error.
    if (stopped_) throw Stopped();
    queue_.push_back(std::move(batch));
    changed_.notify_all();
}

bool RowPipe::Next(Batch& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
    if (queue_.empty()) {
        // Reached only with the queue drained, so earlier rows come first. The exchange clears the
        // error, and a further call returns false.
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return false;
    }
    batch = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    return true;
}

}  // namespace jet2sqlite
