// Reading a Jet table on a thread of its own while the caller writes its rows, so that
// decoding the Jet pages and inserting into SQLite overlap.
//
// The reading thread hands over rows in batches through a short queue; it waits while the
// queue is full, and the caller waits while it is empty. A failure of the reader reaches the
// caller at the batch where it happened; when the caller stops (its own failure), the reader
// is stopped at its next row and joined before the pipe goes.
#pragma once

#include "ColumnMapping.h"
#include "data/jet/format/JetDatabase.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace jet2sqlite {

class RowPipe {
public:
    // One batch of rows: their cells one after another, a row's cells in column order, with
    // their text and bytes copied into one pool (no allocation per cell).
    struct Batch {
        struct Cell {
            bool null = true;
            int64_t i = 0;
            double d = 0;
            size_t offset = 0;
            int size = 0;
        };
        std::vector<Cell> cells;
        std::vector<char> pool;
        CellView View(size_t k) const {
            const Cell& c = cells[k];
            return {c.null, c.i, c.d, pool.data() + c.offset, c.size};
        }
    };

    // Starts reading `table` of `jet`; neither may be used by anyone else until the pipe goes.
    RowPipe(const tv::JetDatabase& jet, const tv::JetTableDef& table);
    ~RowPipe();
    RowPipe(const RowPipe&) = delete;
    RowPipe& operator=(const RowPipe&) = delete;

    // Takes the next batch into `batch`; false when every row has been taken. Raises what the
    // reader raised (tv::EJetError) once the rows before the failure have been taken.
    bool Next(Batch& batch);

private:
    void Read(const tv::JetDatabase& jet, const tv::JetTableDef& table);
    void Push(Batch&& batch);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool finished_ = false;  // the reader has pushed its last batch
    bool stopped_ = false;   // the caller gave up: the reader is to stop
    std::exception_ptr error_;
    std::thread reader_;
};

}  // namespace jet2sqlite
