/*
 * Keeps a table in memory and serves it through the engine interface, so data set code runs
 * without a database. Reads build a snapshot from the stored rows; writes find the stored row by
 * the snapshot's row key, change table and snapshot alike, then log the write. The rest wires this
 * engine to a connection and data set, fills a sample table, and records data link events and load
 * errors.
 */
#include "support/FakeEngine.h"

#include "data/engine/Snapshot.h"

namespace tv::test {

// `rows` and `keys` run in parallel: keys[i] belongs to rows[i]. Keys only count up, so a deleted
// row's key is not given out again.
void FakeEngine::AddRow(std::vector<QVariant> values) {
    rows.push_back(std::move(values));
    keys.push_back(nextKey_++);
}

std::unique_ptr<Snapshot> FakeEngine::Execute(const QString& sql, const std::vector<BoundParam>& params) {
    lastSql = sql;
    lastParams = params;
    // The exchange empties the text as it throws, so the next call succeeds. The command and
    // parameters are already recorded by then, even for a failing call.
    if (!failExecute.isEmpty()) throw EEngineError(std::exchange(failExecute, QString()));
    auto s = std::make_unique<Snapshot>(columns);
    for (size_t i = 0; i < rows.size(); ++i) s->AppendRow(rows[i], keys[i]);
    s->SetCanModify(canModify);
    s->SetBaseTable(QStringLiteral("items"));
    return s;
}

// Raises when the key is no longer stored, for example when the row was deleted through another
// snapshot.
int FakeEngine::StoredIndex(qint64 key) const {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return int(i);
    throw EEngineError(QStringLiteral("Row cannot be located for updating"));
}

void FakeEngine::CheckWrite() {
    if (!failWrite.isEmpty()) throw EEngineError(std::exchange(failWrite, QString()));
}

// An invalid QVariant stands for NULL, so a change of two columns may read
// "reg=RA-2,comment=NULL".
QString FakeEngine::Describe(const std::vector<CellChange>& changes) const {
    QStringList parts;
    for (const auto& [col, v] : changes)
        parts << columns[col].name + u'=' + (v.isValid() ? v.toString() : QStringLiteral("NULL"));
    return parts.join(u',');
}

void FakeEngine::UpdateRow(Snapshot& snapshot, int row, const std::vector<CellChange>& changes) {
    // Checked before anything is touched, so a forced failure leaves table, snapshot and log as
    // they were.
    CheckWrite();
    const qint64 key = snapshot.RowKey(row);
    std::vector<QVariant>& stored = rows[StoredIndex(key)];
    for (const auto& [col, v] : changes) stored[col] = v;
    snapshot.ReplaceRow(row, stored);
    writes << QStringLiteral("update %1: %2").arg(key).arg(Describe(changes));
}

// Columns not given stay NULL. A counter column takes the new key, replacing a value passed in,
// while the log shows only the values as passed.
void FakeEngine::InsertRow(Snapshot& snapshot, int row, const std::vector<CellChange>& values) {
    CheckWrite();
    std::vector<QVariant> stored(columns.size());
    for (const auto& [col, v] : values) stored[col] = v;
    // Read before AddRow, which gives the row this same key and then advances the counter. After
    // FillItems on a new engine it is 4.
    const qint64 key = nextKey_;
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].kind == FieldKind::AutoInc) stored[c] = qlonglong(key);
    AddRow(stored);
    snapshot.InsertRow(row, stored, key);
    writes << QStringLiteral("insert %1: %2").arg(key).arg(Describe(values));
}

void FakeEngine::DeleteRow(Snapshot& snapshot, int row) {
    CheckWrite();
    const qint64 key = snapshot.RowKey(row);
    // Both erases need the same index, or later rows would pair with wrong keys.
    const int i = StoredIndex(key);
    rows.erase(rows.begin() + i);
    keys.erase(keys.begin() + i);
    snapshot.RemoveRow(row);
    writes << QStringLiteral("delete %1").arg(key);
}

FakeRegister::FakeRegister()
    : connection(new TADOConnection(&owner)), dataSet(new TADODataSet(&owner)), engine(new FakeEngine) {
    connection->SetName(QStringLiteral("ADOConnection1"));
    dataSet->SetName(QStringLiteral("ADODataSet1"));
    // The connection takes ownership; the raw pointer stays for tests to inspect the engine.
    connection->SetEngine(std::unique_ptr<EngineConnection>(engine));
    dataSet->SetConnection(connection);
    dataSet->SetCommandText(QStringLiteral("select * from items"));
}

void FillItems(FakeEngine& engine) {
    auto column = [](const char* name, FieldKind kind, int size) {
        ColumnInfo c;
        c.name = QString::fromLatin1(name);
        c.kind = kind;
        c.size = size;
        c.readOnly = kind == FieldKind::AutoInc;
        return c;
    };
    engine.columns = {column("id", FieldKind::AutoInc, 0), column("producer", FieldKind::String, 50),
                      column("reg", FieldKind::String, 10), column("comment", FieldKind::Memo, 0)};
    // AddRow does not fill the counter, so the ids 1 to 3 are written to match the keys of a new
    // engine.
    engine.AddRow({qlonglong(1), QStringLiteral("Ан-2"), QStringLiteral("СССР-1"), QStringLiteral("first")});
    engine.AddRow({qlonglong(2), QStringLiteral("Ил-14"), QStringLiteral("СССР-2"), QVariant()});
    engine.AddRow({qlonglong(3), QVariant(), QStringLiteral("СССР-3"), QStringLiteral("third")});
}

namespace {
const char* EventName(TDataEvent e) {
    switch (e) {
    case TDataEvent::deFieldChange: return "deFieldChange";
    case TDataEvent::deRecordChange: return "deRecordChange";
    case TDataEvent::deDataSetChange: return "deDataSetChange";
    case TDataEvent::deDataSetScroll: return "deDataSetScroll";
    case TDataEvent::deLayoutChange: return "deLayoutChange";
    case TDataEvent::deUpdateRecord: return "deUpdateRecord";
    case TDataEvent::deUpdateState: return "deUpdateState";
    case TDataEvent::deCheckBrowseMode: return "deCheckBrowseMode";
    }
    return "?";
}
}  // namespace

void TraceLink::DataEvent(TDataEvent event, intptr_t info) {
    // Traced before the base class handles the event, so its notification follows the name, as in
    // "deUpdateRecord;[Update]".
    trace += QString::fromLatin1(EventName(event));
    if (event == TDataEvent::deDataSetScroll) trace += u':' + QString::number(info);
    trace += u';';
    if (log) *log += tag + u';';
    TDataLink::DataEvent(event, info);
}

void TraceLink::UpdateData() {
    trace += QStringLiteral("[Update]");
    if (onUpdateData) onUpdateData();
}

LoadErrorProbe::LoadErrorProbe() {
    // The handler captures this probe, so the destructor has to remove it. Rethrowing recovers the
    // typed exception; one not derived from Exception passes on out of the handler.
    SetLoadErrorHandler([this](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& x) {
            reports << x.Message();
        }
    });
}

LoadErrorProbe::~LoadErrorProbe() { SetLoadErrorHandler(nullptr); }

}  // namespace tv::test
