// Editing a register on the server through the engine: only the changed fields are written,
// found by the primary key, each post one statement when the row can be stated as read (else
// a transaction that locks and compares it); another editor's change or deletion is never
// overwritten, even by a change of case or of a microsecond; keys
// and defaults the server fills come back; a table without a key is read but not written; a
// lock held past the command time-out is "database is locked", a query past it times out.
#include "data/engine/Engine.h"
#include "data/pg/support/PgRegister.h"
#include "main/RegisterQueries.h"
#include "support/ErrorOf.h"
#include "support/SnapshotColumns.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::test;

namespace {

std::vector<RowSpec> Rows() {
    return {
        {u"Ан-2"_qs, u"СССР-07268"_qs, u"1G233-45"_qs, u"СССР-07268"_qs, u"летает"_qs, u"первый"_qs, QDate(1961, 4, 12), 12},
        {u"Ан-2"_qs, u"RA-40504"_qs, u"117047311"_qs, u"СССР-40504"_qs, u"хранение"_qs},
        {u"Як-40"_qs, u"RA-87654"_qs, u"9321128"_qs, u"СССР-87654"_qs, u"списан"_qs},
    };
}

const QString kUpdateRefused =
    u"Row cannot be located for updating. Some values may have been changed since it was last read"_qs;
const QString kDeleteRefused =
    u"Row cannot be located for deleting. Some values may have been changed since it was last read"_qs;

std::vector<BoundParam> Model(const QString& m) { return {{u"producer"_qs, m}}; }

}  // namespace

class TestPgEditing : public QObject {
    Q_OBJECT
private slots:
    void init();
    void updateWritesOnlyChangedFields();
    void postIsOneStatement_data();
    void postIsOneStatement();
    void anotherEditorsChangeIsNotOverwritten_data();
    void anotherEditorsChangeIsNotOverwritten();
    void insertGetsServerFilledValues();
    void deleteRemovesStoredRow();
    void tableWithoutKeyIsReadNotWritten();
    void lockWaitEndsAsLocked();
    void longQueryTimesOut();

private:
    std::unique_ptr<PgTestDatabase> db_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString link_;
};

void TestPgEditing::init() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    db_ = std::make_unique<PgTestDatabase>(u"edit"_qs);
    QVERIFY2(db_->Error().isEmpty(), qPrintable(db_->Error()));
    QCOMPARE(LoadPgItems(*db_, Rows()), QString());
    dir_ = std::make_unique<QTemporaryDir>();
    link_ = WriteLink(dir_->path(), db_->Uri());
}

// An editor allowed to change only reg and comment can change reg: nothing else is written.
void TestPgEditing::updateWritesOnlyChangedFields() {
    const QString role = db_->Name() + u"_editor"_qs;
    QCOMPARE(PgTestAdminExec(u"DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN"_qs.arg(role)), QString());
    QCOMPARE(db_->Exec(u"GRANT SELECT ON items TO %1; GRANT UPDATE (reg, comment) ON items TO %1"_qs.arg(role)), QString());
    QString uri = db_->Uri();
    uri.replace(qEnvironmentVariable("TALVORENT_PG_USER") + u'@', role + u'@');
    const QString link = WriteLink(dir_->path(), uri);
    {
        auto c = OpenDatabase(link);
        auto s = c->Execute(kItemsOfModelQuery, Model(u"ан-2"_qs));
        QCOMPARE(s->RowCount(), 2);
        const int reg = ColumnIndex(*s, u"reg"_qs);
        c->UpdateRow(*s, 1, {{reg, u"RA-00001"_qs}});
        QCOMPARE(s->Value(1, reg).toString(), u"RA-00001"_qs);
        QCOMPARE(s->Value(1, ColumnIndex(*s, u"state"_qs)).toString(), u"хранение"_qs);
        QVERIFY(ErrorOf<EEngineError>([&] { c->UpdateRow(*s, 1, {{ColumnIndex(*s, u"state"_qs), u"x"_qs}}); })
                    .contains(u"permission denied"_qs));
        QCOMPARE(s->Value(1, ColumnIndex(*s, u"state"_qs)).toString(), u"хранение"_qs);
    }
    QCOMPARE(db_->Rows(u"SELECT reg, state FROM items WHERE id = 2"_qs), QStringList{u"RA-00001|хранение"_qs});
    PgTestAdminExec(u"DROP OWNED BY %1; DROP ROLE %1"_qs.arg(role));
}

// Kinds whose values the as-read condition states exactly, each a column added to items.
const char* const kEveryKind =
    "ALTER TABLE items ADD COLUMN f float8 DEFAULT 0.1, ADD COLUMN r real DEFAULT 0.3, ADD COLUMN b boolean DEFAULT true, "
    "ADD COLUMN n numeric(10,2) DEFAULT 1.50, ADD COLUMN x bytea DEFAULT '\\x00ff', "
    "ADD COLUMN u uuid DEFAULT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', ADD COLUMN m money DEFAULT 12.34, "
    "ADD COLUMN tz timestamptz DEFAULT '2000-01-02 03:04:05+00', ADD COLUMN j jsonb DEFAULT '{\"a\": [1, 2]}', "
    "ADD COLUMN big bigint DEFAULT -9007199254740993, ADD COLUMN c char(4) DEFAULT 'ab'";
// A time finer than the cell holds: the condition cannot state it, the guarded path compares it.
const char* const kFineTime = "ALTER TABLE items ADD COLUMN seen timestamp DEFAULT '2000-01-02 03:04:05.123456'";
// Case-blind comparison of state, where the server has ICU.
const char* const kCaseBlind =
    "CREATE COLLATION blind (provider = icu, locale = 'und-u-ks-level2', deterministic = false); "
    "ALTER TABLE items ALTER state TYPE varchar(50) COLLATE blind";

// A post alone is the first statement of its transaction; one whose row the condition cannot
// state has begun a transaction and locked the stored row (SELECT ... FOR UPDATE) before its
// statement. A trigger writes a row after the post's statement: the row's command id (cmin)
// counts the statements before it in the transaction that changed or locked rows, the trigger's
// own included.
void TestPgEditing::postIsOneStatement_data() {
    QTest::addColumn<QString>("post");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("command");
    QTest::newRow("update") << u"update"_qs << QString() << 1;
    QTest::newRow("delete") << u"delete"_qs << QString() << 1;
    QTest::newRow("update, every kind") << u"update"_qs << QString::fromUtf8(kEveryKind) << 1;
    QTest::newRow("delete, every kind") << u"delete"_qs << QString::fromUtf8(kEveryKind) << 1;
    QTest::newRow("update, a finer time") << u"update"_qs << QString::fromUtf8(kFineTime) << 2;
    QTest::newRow("delete, a finer time") << u"delete"_qs << QString::fromUtf8(kFineTime) << 2;
    QTest::newRow("insert") << u"insert"_qs << QString() << 1;
}

void TestPgEditing::postIsOneStatement() {
    QFETCH(QString, post);
    QFETCH(QString, setup);
    QFETCH(int, command);
    if (!setup.isEmpty()) QCOMPARE(db_->Exec(setup), QString());
    QCOMPARE(db_->Exec(u"CREATE TABLE post_log (posted boolean); "
                       "CREATE FUNCTION log_post() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                       "INSERT INTO post_log VALUES (true); RETURN NULL; END$$; "
                       "CREATE TRIGGER log_post AFTER INSERT OR UPDATE OR DELETE ON items FOR EACH ROW "
                       "EXECUTE FUNCTION log_post()"_qs),
             QString());
    auto c = OpenDatabase(link_);
    auto s = c->Execute(u"select * from items where id = 1"_qs, {});
    QCOMPARE(s->RowCount(), 1);
    const int reg = ColumnIndex(*s, u"reg"_qs);
    QString stored;
    if (post == u"update") {
        c->UpdateRow(*s, 0, {{reg, u"RA-2"_qs}});
        QCOMPARE(s->Value(0, reg).toString(), u"RA-2"_qs);
        stored = u"SELECT reg FROM items WHERE id = 1"_qs;
    } else if (post == u"insert") {
        c->InsertRow(*s, 1, {{reg, u"RA-2"_qs}});
        QCOMPARE(s->RowCount(), 2);
        stored = u"SELECT reg FROM items WHERE id = 4"_qs;
    } else {
        c->DeleteRow(*s, 0);
        QCOMPARE(s->RowCount(), 0);
        stored = u"SELECT count(*) FROM items WHERE id = 1"_qs;
    }
    QCOMPARE(db_->Rows(stored), QStringList{post == u"delete" ? u"0"_qs : u"RA-2"_qs});
    QCOMPARE(db_->Rows(u"SELECT cmin FROM post_log"_qs), QStringList{QString::number(command)});
}

void TestPgEditing::anotherEditorsChangeIsNotOverwritten_data() {
    QTest::addColumn<QString>("other");  // what the other editor does to row id 1
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("setup");  // made before the row is read
    QTest::newRow("changed another field") << u"UPDATE items SET state = 'ремонт' WHERE id = 1"_qs << false << QString();
    QTest::newRow("changed the same field") << u"UPDATE items SET reg = 'RA-1' WHERE id = 1"_qs << false << QString();
    QTest::newRow("same value written") << u"UPDATE items SET comment = 'первый' WHERE id = 1"_qs << false << QString();
    QTest::newRow("deleted it") << u"DELETE FROM items WHERE id = 1"_qs << false << QString();
    QTest::newRow("changed, then a delete") << u"UPDATE items SET state = NULL WHERE id = 1"_qs << true << QString();
    QTest::newRow("a microsecond later") << u"UPDATE items SET seen = seen + interval '1 microsecond' WHERE id = 1"_qs
                                         << false << QString::fromUtf8(kFineTime);
    QTest::newRow("a microsecond later, then a delete")
        << u"UPDATE items SET seen = seen + interval '1 microsecond' WHERE id = 1"_qs << true
        << QString::fromUtf8(kFineTime);
    QTest::newRow("case changed, case-blind collation")
        << u"UPDATE items SET state = upper(state) WHERE id = 1"_qs << false << QString::fromUtf8(kCaseBlind);
    QTest::newRow("case changed, case-blind collation, then a delete")
        << u"UPDATE items SET state = upper(state) WHERE id = 1"_qs << true << QString::fromUtf8(kCaseBlind);
}

void TestPgEditing::anotherEditorsChangeIsNotOverwritten() {
    QFETCH(QString, other);
    QFETCH(bool, deleting);
    QFETCH(QString, setup);
    if (setup.contains(u"provider = icu"_qs) &&
        db_->Rows(u"SELECT count(*) FROM pg_collation WHERE collprovider = 'i'"_qs) == QStringList{u"0"_qs})
        QSKIP("the server has no ICU collations");
    if (!setup.isEmpty()) QCOMPARE(db_->Exec(setup), QString());
    auto a = OpenDatabase(link_);
    auto b = OpenDatabase(link_);
    auto s = a->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    const int reg = ColumnIndex(*s, u"reg"_qs);
    const QStringList before = db_->Rows(u"SELECT * FROM items ORDER BY id"_qs);
    // The other editor goes through its own engine connection when it can.
    if (other.startsWith(u"UPDATE items SET reg"_qs)) {
        auto t = b->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
        b->UpdateRow(*t, 0, {{reg, u"RA-1"_qs}});
    } else {
        QCOMPARE(db_->Exec(other), QString());
    }
    const QStringList stored = db_->Rows(u"SELECT * FROM items ORDER BY id"_qs);
    const bool sameValue = other.contains(u"'первый'"_qs);
    if (deleting) {
        QCOMPARE(ErrorOf<EEngineError>([&] { a->DeleteRow(*s, 0); }), kDeleteRefused);
    } else if (sameValue) {
        // Nothing the editor read has changed: the post goes through.
        a->UpdateRow(*s, 0, {{reg, u"RA-2"_qs}});
        QCOMPARE(db_->Rows(u"SELECT reg FROM items WHERE id = 1"_qs), QStringList{u"RA-2"_qs});
        return;
    } else {
        QCOMPARE(ErrorOf<EEngineError>([&] { a->UpdateRow(*s, 0, {{reg, u"RA-2"_qs}}); }), kUpdateRefused);
    }
    QVERIFY(stored != before || sameValue);
    QCOMPARE(db_->Rows(u"SELECT * FROM items ORDER BY id"_qs), stored);
    QCOMPARE(s->RowCount(), 2);
    QCOMPARE(s->Value(0, reg).toString(), u"СССР-07268"_qs);
}

void TestPgEditing::insertGetsServerFilledValues() {
    QCOMPARE(db_->Exec(u"ALTER TABLE items ALTER state SET DEFAULT 'новый'"_qs), QString());
    auto c = OpenDatabase(link_);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ми-8"_qs));
    QCOMPARE(s->RowCount(), 0);
    QVERIFY(s->CanModify());
    QCOMPARE(s->Columns()[0].kind, FieldKind::AutoInc);
    QVERIFY(s->Columns()[0].readOnly);
    c->InsertRow(*s, 0, {{ColumnIndex(*s, u"producer"_qs), u"Ми-8"_qs}, {ColumnIndex(*s, u"built"_qs), QDate(1970, 5, 6)}});
    QCOMPARE(s->RowCount(), 1);
    QCOMPARE(s->Value(0, 0), QVariant(qlonglong(4)));
    QCOMPARE(s->Value(0, ColumnIndex(*s, u"state"_qs)).toString(), u"новый"_qs);
    QCOMPARE(s->Value(0, ColumnIndex(*s, u"built"_qs)), QVariant(QDate(1970, 5, 6)));
    QCOMPARE(db_->Rows(u"SELECT id, producer, state, built FROM items WHERE id = 4"_qs),
             QStringList{u"4|Ми-8|новый|1970-05-06"_qs});
    // The row just inserted can be changed at once, found by the key the server gave it.
    c->UpdateRow(*s, 0, {{ColumnIndex(*s, u"reg"_qs), u"RA-24000"_qs}});
    QCOMPARE(db_->Rows(u"SELECT reg FROM items WHERE id = 4"_qs), QStringList{u"RA-24000"_qs});
}

void TestPgEditing::deleteRemovesStoredRow() {
    auto c = OpenDatabase(link_);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Як-40"_qs));
    c->DeleteRow(*s, 0);
    QCOMPARE(s->RowCount(), 0);
    QCOMPARE(db_->Rows(u"SELECT count(*) FROM items"_qs), QStringList{u"2"_qs});
}

void TestPgEditing::tableWithoutKeyIsReadNotWritten() {
    PgTestDatabase keyless(u"keyless"_qs);
    QCOMPARE(LoadPgItems(keyless, Rows(), QString()), QString());
    QTemporaryDir dir;
    auto c = OpenDatabase(WriteLink(dir.path(), keyless.Uri()));
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    QCOMPARE(ColumnValues(*s, u"reg"_qs), (QStringList{u"СССР-07268"_qs, u"RA-40504"_qs}));
    const QString why = ErrorOf<EEngineError>([&] { c->UpdateRow(*s, 0, {{2, u"RA-2"_qs}}); });
    QVERIFY2(why.contains(u"has no primary key"_qs), qPrintable(why));
    QVERIFY(ErrorOf<EEngineError>([&] { c->DeleteRow(*s, 0); }).contains(u"has no primary key"_qs));
    QCOMPARE(keyless.Rows(u"SELECT count(*) FROM items WHERE reg = 'СССР-07268'"_qs), QStringList{u"1"_qs});
}

void TestPgEditing::lockWaitEndsAsLocked() {
    PgTestSession other(db_->Name());
    QCOMPARE(other.Exec(u"BEGIN; UPDATE items SET state = 'занят' WHERE id = 1"_qs), QString());
    auto c = OpenDatabase(link_, 1);
    auto s = c->Execute(kItemsOfModelQuery, Model(u"Ан-2"_qs));
    QElapsedTimer t;
    t.start();
    QCOMPARE(ErrorOf<EEngineError>([&] { c->UpdateRow(*s, 0, {{2, u"RA-2"_qs}}); }), u"database is locked"_qs);
    QVERIFY2(t.elapsed() >= 900 && t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    // Another row is not locked, and the connection goes on.
    c->UpdateRow(*s, 1, {{2, u"RA-3"_qs}});
    QCOMPARE(other.Exec(u"ROLLBACK"_qs), QString());
    QCOMPARE(db_->Rows(u"SELECT reg FROM items ORDER BY id"_qs), (QStringList{u"СССР-07268"_qs, u"RA-3"_qs, u"RA-87654"_qs}));
}

void TestPgEditing::longQueryTimesOut() {
    QCOMPARE(db_->Exec(u"CREATE VIEW slow AS SELECT items.* FROM items, pg_sleep(5)"_qs), QString());
    auto c = OpenDatabase(link_, 1);
    QElapsedTimer t;
    t.start();
    QCOMPARE(ErrorOf<EEngineError>([&] { c->Execute(u"select * from slow"_qs, {}); }), u"Query timeout expired"_qs);
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(c->Execute(u"select count(*) from items"_qs, {})->Value(0, 0), QVariant(qlonglong(3)));
}

QTEST_GUILESS_MAIN(TestPgEditing)
#include "test_pg_editing.moc"
