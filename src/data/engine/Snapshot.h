// Snapshot: the whole result of one command, held in the program.
//
// Rows are stored compactly, column by column: text as UTF-8 in one byte pool per column with
// a 32-bit offset per cell, numbers in 8-byte slots, a null bit per cell. No heap object is
// made per cell; a QVariant is built only when a cell is read. Rows changed by a write-back
// are kept in a small overlay, so a change never rewrites the pools.
//
// Row numbers are 0-based positions in the snapshot as it stands now (after inserts and
// deletes). Each row also remembers the key of the stored row it came from (for SQLite the
// rowid), which write-back uses to find it again.
//
// Invariants:
//   1. Every row has exactly Columns().size() cells.
//   2. Value(r, c) is an invalid QVariant exactly when the cell is null.
//   3. Stored(r, c) is the cell exactly as the engine last read or wrote it, storage class and
//      bytes, whatever the column's kind; write-back compares against it to notice that
//      another process changed the stored row. A date or time the engine stored in its own
//      form for the kind is given as its slot: the form is the engine's to write.
//
// A date, time or date-and-time value is held as a slot: a date as its Julian day, a time as
// milliseconds since midnight, a date and time as milliseconds since the start of Julian day 0.
// The row store reads no engine's stored text: engines parse their forms and append slots.
//   4. Text that is not valid UTF-8 reads as a QString holding its stray bytes (see
//      core/StoredText.h), so that binding the value gives the very bytes back.
#pragma once

#include "data/engine/FieldKind.h"

#include <QByteArray>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace tv {

constexpr qint64 kMsPerDay = 86400000;

// A cell as the engine stored it: the storage class and the exact value.
struct StoredValue {
    enum Type : unsigned char { Null, Integer, Real, Text, Blob, DateSlot };
    Type type = Null;
    qint64 integer = 0;  // Integer; DateSlot: the slot, stored in the engine's form for the kind
    double real = 0;     // Real
    QByteArray bytes;    // Text (UTF-8 as stored, valid or not) and Blob
};

class Snapshot {
public:
    explicit Snapshot(std::vector<ColumnInfo> columns);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    const std::vector<ColumnInfo>& Columns() const { return columns_; }
    int ColumnCount() const { return int(columns_.size()); }
    int RowCount() const;

    // The cell's value (see FieldKind.h for the QVariant types); invalid when null.
    QVariant Value(int row, int col) const;
    bool IsNull(int row, int col) const;
    // The text of a cell that holds text (of a text kind, or kept as text in another kind), for
    // people and without building a QVariant (for painting): text that is not valid UTF-8 as
    // ReadableText gives it. Empty for other cells: their text is their field's to write.
    QString Text(int row, int col) const;
    // The cell exactly as stored (invariant 3).
    StoredValue Stored(int row, int col) const;
    // The key of the stored row behind this row (rowid); 0 when it has none.
    qint64 RowKey(int row) const;

    // Whether the engine can write this result's rows back.
    bool CanModify() const { return canModify_; }
    void SetCanModify(bool on) { canModify_ = on; }
    // The stored table that write-back goes to.
    const QString& BaseTable() const { return baseTable_; }
    void SetBaseTable(const QString& t) { baseTable_ = t; }

    // --- Filling, used by engines while they fetch a result ---
    // Appends one row; values has one QVariant per column, converted to the column's kind.
    void AppendRow(const std::vector<QVariant>& values, qint64 key);
    // Fast appends for engines that step through rows cell by cell: call these in column order
    // for each row, then EndRow. AppendText keeps text as text, in a number or date column too.
    void AppendNull();
    void AppendInt(qint64 v);
    void AppendDouble(double v);
    void AppendText(const char* utf8, int length);
    void AppendBytes(const char* data, int length);
    // A Date, Time or DateTime column's value as its slot (an engine's parsed stored form).
    void AppendDateSlot(qint64 slot);
    // The next cell was stored as this text, which its typed append does not give back (a
    // number or date read from text, or a date in a form other than the engine's own): call it
    // just before that append; Stored gives the text.
    void StoredAsText(const char* utf8, int length);
    void AppendValue(const QVariant& v);
    void EndRow(qint64 key);
    // Reserves room for n rows (an engine that knows the count can call it once).
    void Reserve(int n);

    // --- Changes, used by engines after a successful write-back ---
    void ReplaceRow(int row, const std::vector<QVariant>& values);
    void InsertRow(int row, const std::vector<QVariant>& values, qint64 key);
    // The same, with the row's cells appended by `append` through the fast appends, so that an
    // engine gives a row it read back as it gives a fetched one.
    using RowAppender = std::function<void(Snapshot&)>;
    void ReplaceRow(int row, const RowAppender& append);
    void InsertRow(int row, const RowAppender& append, qint64 key);
    void RemoveRow(int row);

    // Bytes held by the row store (for the memory benchmark).
    size_t MemoryUsage() const;

private:
    struct Store;
    std::vector<ColumnInfo> columns_;
    std::unique_ptr<Store> store_;
    bool canModify_ = false;
    QString baseTable_;
};

}  // namespace tv
