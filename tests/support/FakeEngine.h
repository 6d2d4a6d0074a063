// A stand-in data engine for data set tests, and a data link that traces the events it gets.
//
// FakeEngine holds one table in memory. Execute returns a snapshot of all its rows (whatever
// the command) and records the command and parameters; writes change the table and the
// snapshot as a real engine does, are recorded in `writes`, and can be made to fail.
#pragma once

#include "data/ADO.h"
#include "data/DB.h"
#include "data/engine/Engine.h"
#include "support/ErrorOf.h"

#include <QStringList>
#include <exception>
#include <vector>

namespace tv::test {

class FakeEngine : public EngineConnection {
public:
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<QVariant>> rows;
    std::vector<qint64> keys;
    bool canModify = true;

    QString lastSql;
    std::vector<BoundParam> lastParams;
    // Each write as "update <key>: <col>=<value>,...", "insert <key>: ..." or "delete <key>".
    QStringList writes;
    // When set, the next Execute or write raises EEngineError with this text (once).
    QString failExecute;
    QString failWrite;

    // Adds a stored row; its key is the next free one.
    void AddRow(std::vector<QVariant> values);

    std::unique_ptr<Snapshot> Execute(const QString& sql, const std::vector<BoundParam>& params) override;
    void UpdateRow(Snapshot& snapshot, int row, const std::vector<CellChange>& changes) override;
    void InsertRow(Snapshot& snapshot, int row, const std::vector<CellChange>& values) override;
    void DeleteRow(Snapshot& snapshot, int row) override;

private:
    int StoredIndex(qint64 key) const;
    void CheckWrite();
    QString Describe(const std::vector<CellChange>& changes) const;
    qint64 nextKey_ = 1;
};

// A connection named ADOConnection1 over a FakeEngine, and a data set ADODataSet1 over it.
struct FakeRegister {
    FakeRegister();
    TComponent owner{nullptr};
    TADOConnection* connection;
    TADODataSet* dataSet;
    FakeEngine* engine;  // owned by the connection
};

// The usual table: id (counter), producer (text 50), reg (text 10), comment (memo).
void FillItems(FakeEngine& engine);

// Records every event as "<name>;" ("deDataSetScroll:<distance>;"), and the notifications
// the base class makes of them in brackets: "[Active]", "[Editing]", "[Record]", "[Update]".
class TraceLink : public TDataLink {
public:
    explicit TraceLink(bool visual = true) : TDataLink(visual) {}
    QString trace;
    // When set, every event is also added to this shared log as "<tag>;", to see the order
    // in which several links are told.
    QString* log = nullptr;
    QString tag;
    // Called on UpdateData (deUpdateRecord), e.g. to set a field as a view would.
    std::function<void()> onUpdateData;
    void DataEvent(TDataEvent event, intptr_t info) override;

protected:
    void ActiveChanged() override { trace += QStringLiteral("[Active]"); }
    void EditingChanged() override { trace += QStringLiteral("[Editing]"); }
    void RecordChanged(TField*) override { trace += QStringLiteral("[Record]"); }
    void UpdateData() override;
};

// Installs a load error handler that records the messages it is given, for its lifetime.
struct LoadErrorProbe {
    LoadErrorProbe();
    ~LoadErrorProbe();
    QStringList reports;
};

}  // namespace tv::test
