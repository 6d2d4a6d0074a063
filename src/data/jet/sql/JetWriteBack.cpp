#include "data/jet/sql/JetWriteBack.h"

#include "data/engine/WriteRefusals.h"
#include "data/jet/format/JetValueText.h"
#include "data/jet/write/JetWriteTransaction.h"

#include <QDateTime>
#include <cmath>
#include <map>

namespace tv {

namespace {

const QDate kEpoch(1899, 12, 30);

// Where each snapshot column comes from in the table: its index in the table's columns, or -1
// for a column that is not one of the base table's.
std::vector<int> ColumnMap(const Snapshot& s, const JetTableDef& def) {
    std::vector<int> map;
    for (const ColumnInfo& c : s.Columns()) {
        int found = -1;
        if (c.baseTable.compare(s.BaseTable(), Qt::CaseInsensitive) == 0)
            for (size_t i = 0; i < def.columns.size() && found < 0; ++i)
                if (def.columns[i].name.compare(c.baseColumn, Qt::CaseInsensitive) == 0) found = int(i);
        map.push_back(found);
    }
    return map;
}

double DaysOf(const QDateTime& dt) { return JetJoinDays(kEpoch.daysTo(dt.date()), dt.time().msecsSinceStartOfDay()); }

QDateTime DateTimeOf(double days) {
    int64_t day = 0, ms = 0;
    JetSplitDays(days, day, ms);
    return QDateTime(kEpoch.addDays(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

[[noreturn]] void NotAValue(const JetColumn& c, const QVariant& v) {
    throw EJetError(QStringLiteral("'%1' is not a valid value for the field '%2'").arg(v.toString(), c.name));
}

// A snapshot value as the cell the file stores for column `c`.
JetCell CellOf(const JetColumn& c, const QVariant& v) {
    JetCell cell;
    if (!v.isValid() || v.isNull()) return cell;
    cell.null = false;
    bool ok = true;
    switch (c.type) {
    case JetType::Boolean: cell.i = v.toBool() ? 1 : 0; break;
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long: cell.i = v.toLongLong(&ok); break;
    case JetType::Currency: {
        double d = v.toDouble(&ok);
        ok = ok && std::isfinite(d) && std::fabs(d) < 9.2e14;
        cell.i = ok ? std::llround(d * 10000.0) : 0;
        break;
    }
    case JetType::Single:
    case JetType::Double: cell.d = v.toDouble(&ok); break;
    case JetType::DateTime: {
        QDateTime dt = v.typeId() == QMetaType::QDate   ? QDateTime(v.toDate(), QTime(0, 0))
                       : v.typeId() == QMetaType::QTime ? QDateTime(kEpoch, v.toTime())
                                                        : v.toDateTime();
        ok = dt.isValid();
        cell.d = ok ? DaysOf(dt) : 0;
        break;
    }
    case JetType::Binary:
    case JetType::Ole: cell.bytes = v.toByteArray(); break;
    default: cell.text = v.toString().toUtf8(); break;
    }
    if (!ok) NotAValue(c, v);
    return cell;
}

// A stored cell as the snapshot holds it (the kinds of FieldKind.h).
QVariant ValueOf(const JetColumn& c, const JetCell& cell) {
    if (cell.null) return {};
    switch (c.type) {
    case JetType::Boolean: return cell.i != 0;
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long: return qlonglong(cell.i);
    case JetType::Currency: return double(cell.i) / 10000.0;
    case JetType::Single:
    case JetType::Double: return cell.d;
    case JetType::DateTime: return DateTimeOf(cell.d);
    case JetType::Binary:
    case JetType::Ole: return cell.bytes;
    default: return QString::fromUtf8(cell.text);
    }
}

// Whether the snapshot's value and the stored one are the same, exactly (text case included).
bool Same(const JetColumn& c, const QVariant& held, const JetCell& stored) {
    QVariant now = ValueOf(c, stored);
    if (!held.isValid() || !now.isValid()) return held.isValid() == now.isValid();
    switch (c.type) {
    case JetType::Boolean: return held.toBool() == now.toBool();
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long: return held.toLongLong() == now.toLongLong();
    case JetType::Currency:
    case JetType::Single:
    case JetType::Double: return held.toDouble() == now.toDouble();
    case JetType::DateTime: return held.toDateTime() == now.toDateTime();
    case JetType::Binary:
    case JetType::Ole: return held.toByteArray() == now.toByteArray();
    default: return held.toString() == now.toString();
    }
}

bool RowMatches(const Snapshot& s, int row, const JetTableDef& def, const std::vector<int>& map,
                const std::vector<JetCell>& stored) {
    for (int col = 0; col < s.ColumnCount(); ++col)
        if (map[size_t(col)] >= 0 &&
            !Same(def.columns[size_t(map[size_t(col)])], s.Value(row, col), stored[size_t(map[size_t(col)])]))
            return false;
    return true;
}

// The stored row behind snapshot row `row`, read afresh. Raises `refusal` when it is gone or
// differs from what the snapshot holds.
std::vector<JetCell> StoredRow(JetTableWriter& writer, const Snapshot& s, int row, const std::vector<int>& map,
                               const QString& refusal) {
    std::optional<std::vector<JetCell>> stored = writer.Read(uint32_t(s.RowKey(row)));
    if (!stored || !RowMatches(s, row, writer.Table(), map, *stored)) throw EEngineError(refusal);
    return *stored;
}

// The snapshot row for stored cells; columns not of the table keep `old` (or null).
std::vector<QVariant> RowValues(const Snapshot& s, int row, const JetTableDef& def, const std::vector<int>& map,
                                const std::vector<JetCell>& cells) {
    std::vector<QVariant> values(size_t(s.ColumnCount()));
    for (int col = 0; col < s.ColumnCount(); ++col)
        values[size_t(col)] = map[size_t(col)] >= 0
                                  ? ValueOf(def.columns[size_t(map[size_t(col)])], cells[size_t(map[size_t(col)])])
                              : row >= 0 ? s.Value(row, col)
                                         : QVariant();
    return values;
}

// Puts the changes into `cells`. A value for a long autonumber is refused, and a change of a
// stored row's replication id (a new row may be given one).
void Apply(const Snapshot& s, const JetTableDef& def, const std::vector<int>& map, const std::vector<CellChange>& changes,
           std::vector<JetCell>& cells, bool inserting) {
    for (const CellChange& change : changes) {
        if (change.first < 0 || change.first >= s.ColumnCount())
            throw EEngineError(QStringLiteral("Column index out of range"));
        int at = map[size_t(change.first)];
        if (at < 0 || def.columns[size_t(at)].autoLong || (def.columns[size_t(at)].autoGuid && !inserting))
            throw EJetError(QStringLiteral("Field '%1' cannot be updated").arg(s.Columns()[size_t(change.first)].name));
        cells[size_t(at)] = CellOf(def.columns[size_t(at)], change.second);
    }
}

void RequireModifiable(const Snapshot& s) {
    if (!s.CanModify() || s.BaseTable().isEmpty()) throw EEngineError(kWriteNotSupported);
}

const JetFileStamp* ReadFrom(const JetWriteTarget& target) { return target.readFrom.inode ? &target.readFrom : nullptr; }

template <class F>
void Run(const JetWriteTarget& target, F f) {
    try {
        f();
    } catch (const EJetError& e) {
        throw EEngineError(e.Message(), e.Message());
    }
}

}  // namespace

void JetUpdateSnapshotRow(const JetWriteTarget& target, Snapshot& snapshot, int row,
                          const std::vector<CellChange>& changes) {
    RequireModifiable(snapshot);
    if (changes.empty()) return;
    Run(target, [&] {
        JetWriteTransaction txn(target.path, target.timeout, ReadFrom(target));
        JetTableWriter writer(txn, snapshot.BaseTable());
        std::vector<int> map = ColumnMap(snapshot, writer.Table());
        uint32_t home = uint32_t(snapshot.RowKey(row));
        std::vector<JetCell> stored = StoredRow(writer, snapshot, row, map, kRowChangedForUpdate);
        std::vector<JetCell> after = stored;
        Apply(snapshot, writer.Table(), map, changes, after, false);
        writer.Update(home, stored, after);
        txn.Commit();
        snapshot.ReplaceRow(row, RowValues(snapshot, row, writer.Table(), map, after));
    });
}

void JetInsertSnapshotRow(const JetWriteTarget& target, Snapshot& snapshot, int row, const std::vector<CellChange>& values) {
    RequireModifiable(snapshot);
    Run(target, [&] {
        JetWriteTransaction txn(target.path, target.timeout, ReadFrom(target));
        JetTableWriter writer(txn, snapshot.BaseTable());
        std::vector<int> map = ColumnMap(snapshot, writer.Table());
        std::vector<JetCell> cells(writer.Table().columns.size());
        for (size_t i = 0; i < cells.size(); ++i)
            if (writer.Table().columns[i].type == JetType::Boolean) cells[i].null = false;  // yes/no is never null
        Apply(snapshot, writer.Table(), map, values, cells, true);
        uint32_t home = writer.Insert(cells);
        txn.Commit();
        snapshot.InsertRow(std::clamp(row, 0, snapshot.RowCount()), RowValues(snapshot, -1, writer.Table(), map, cells),
                           home);
    });
}

void JetDeleteSnapshotRow(const JetWriteTarget& target, Snapshot& snapshot, int row) {
    RequireModifiable(snapshot);
    Run(target, [&] {
        JetWriteTransaction txn(target.path, target.timeout, ReadFrom(target));
        JetTableWriter writer(txn, snapshot.BaseTable());
        std::vector<int> map = ColumnMap(snapshot, writer.Table());
        std::vector<JetCell> stored = StoredRow(writer, snapshot, row, map, kRowChangedForDelete);
        writer.Delete(uint32_t(snapshot.RowKey(row)), stored);
        txn.Commit();
        snapshot.RemoveRow(row);
    });
}

}  // namespace tv
