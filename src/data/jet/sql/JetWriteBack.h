// Write-back of snapshot rows to a Jet register: the engine's UpdateRow, InsertRow and
// DeleteRow for a Jet connection.
//
// A snapshot row's key is its stored row's home place, (page << 8) | slot. Each write is one
// transaction (JetWriteTransaction.h): under the register's lock the stored row is read afresh
// and compared, value by value and exactly, with what the snapshot holds for it; a row that
// another program changed or deleted meanwhile is not written, and the write fails with the
// same message as on SQLite. Only the changed columns are written; the others keep what the
// file holds. After a write the snapshot holds the row as stored (autonumbers included).
// On any failure nothing is written and the snapshot is as it was. A write to a register that
// is no longer the file the connection read (replaced, removed or cut short) raises
// ERegisterChanged.
#pragma once

#include "data/engine/Engine.h"
#include "data/jet/write/JetFileLock.h"

#include <chrono>

namespace tv {

struct JetWriteTarget {
    QString path;                       // the register file
    std::chrono::milliseconds timeout;  // how long a locked register is waited for
    JetFileStamp readFrom;              // the file the snapshots were read from (none: any)
};

// The three write-backs; each raises EEngineError with the engine's message.
void JetUpdateSnapshotRow(const JetWriteTarget& target, Snapshot& snapshot, int row, const std::vector<CellChange>& changes);
void JetInsertSnapshotRow(const JetWriteTarget& target, Snapshot& snapshot, int row, const std::vector<CellChange>& values);
void JetDeleteSnapshotRow(const JetWriteTarget& target, Snapshot& snapshot, int row);

}  // namespace tv
