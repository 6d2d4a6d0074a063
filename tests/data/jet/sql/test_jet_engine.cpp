// The Jet engine: the register's queries give the same rows as the SQLite engine over a
// register holding the same rows; missing tables and columns, damaged or protected files and
// writes fail with clear messages; a changed file is read afresh.
#include "data/jet/format/JetDatabase.h"
#include "data/jet/sql/JetEngine.h"
#include "data/sqlite/SqliteConnection.h"
#include "support/RegisterFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;

namespace {

const QString kRegisters = QStringLiteral(TALVORENT_FIXTURES_DIR);
const QString kModels = QStringLiteral("select  distinct(producer) from items ORDER BY producer");
const QString kOfModel = QStringLiteral("select * from items where producer = :producer");
const QString kByHistory = QStringLiteral("select * from items where reg_history like :pattern");

// The rows of jet4-small.mdb as the register fixture takes them (ids follow row order).
std::vector<test::RowSpec> SmallRows() {
    JetDatabase db(kRegisters + "/jet4-small.mdb");
    JetTableDef def = db.Table(QStringLiteral("items"));
    std::vector<test::RowSpec> rows;
    db.ReadRows(def, [&](const std::vector<JetCell>& cells) {
        test::RowSpec row;
        for (int c = 1; c <= 5; ++c)
            row.push_back(cells[size_t(c)].null ? QVariant() : QVariant(QString::fromUtf8(cells[size_t(c)].text)));
        row.push_back(cells[6].null ? QVariant() : QVariant(QString::fromUtf8(cells[6].text)));
        row.push_back(cells[7].null ? QVariant() : QVariant(QDate(1899, 12, 30).addDays(qint64(cells[7].d))));
        row.push_back(cells[8].null ? QVariant() : QVariant(qlonglong(cells[8].i)));
        rows.push_back(row);
    });
    return rows;
}

// Cell values compared across engines: a date/time compares by its date.
QString Comparable(const QVariant& v) {
    if (!v.isValid()) return QStringLiteral("<null>");
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

QString CopyTo(const QTemporaryDir& dir, const QString& fixture) {
    QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    QFile::remove(path);
    if (!QFile::copy(kRegisters + "/" + fixture, path)) qFatal("cannot copy %s", qPrintable(fixture));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QString ErrorOf(EngineConnection& c, const QString& sql, const std::vector<BoundParam>& params = {}) {
    try {
        c.Execute(sql, params);
    } catch (const EEngineError& e) {
        return e.Message();
    }
    return {};
}

}  // namespace

class TestJetEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameRowsAsSqlite_data();
    void sameRowsAsSqlite();
    void columnKinds();
    void missingTableOrColumn_data();
    void missingTableOrColumn();
    void unreadableFiles_data();
    void unreadableFiles();
    void writesAreRefused();
    void changedFileIsReadAfresh();
    void pageChangedInPlaceIsReadAfresh();
    void chosenByFileContents();
    void rowKeysAreHomeRowPointers_data();
    void rowKeysAreHomeRowPointers();
    void commandTimeOut();
    void modelFoundByIndexAsByScan();
    void restrictedPassKeepsStoredOrder_data();
    void restrictedPassKeepsStoredOrder();

private:
    QTemporaryDir dir_;
    QString registerPath_;
};

void TestJetEngine::initTestCase() {
    QVERIFY(dir_.isValid());
    registerPath_ = test::MakeRegister(dir_.path(), SmallRows());
}

void TestJetEngine::sameRowsAsSqlite_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("models") << kModels << QString() << QVariant();
    for (const char* model : {"Ан-2", "АН-2", "l-410uvp", "Ил-14 'Крейт'", "нет такого", ""})
        QTest::newRow(model) << kOfModel << "producer" << QVariant(QString::fromUtf8(model));
    QTest::newRow("a number") << kOfModel << "producer" << QVariant(2);
    QTest::newRow("null") << kOfModel << "producer" << QVariant();
    QTest::newRow("bytes") << kOfModel << "producer" << QVariant(QByteArray("\xd0\x90\xd0\xbd-2"));
    QTest::newRow("binary collation") << QStringLiteral("select * from items where producer = :producer collate binary")
                                      << "producer" << QVariant(QStringLiteral("Ан-2"));
    QTest::newRow("equal and like") << QStringLiteral("select * from items where producer = :p and reg like 'ссср%'") << "p"
                                    << QVariant(QStringLiteral("ан-2"));
    for (const char* text : {"RA-", "", " ", "ссср-65", "_", "%", "'", "[100", "Л5412"})
        QTest::newRow(qPrintable(QStringLiteral("like %1").arg(QString::fromUtf8(text))))
            << kByHistory << "pattern" << QVariant(QStringLiteral("%%1%").arg(QString::fromUtf8(text)));
}

void TestJetEngine::sameRowsAsSqlite() {
    QFETCH(QString, sql);
    QFETCH(QString, param);
    QFETCH(QVariant, value);
    std::vector<BoundParam> params;
    if (!param.isEmpty()) params.push_back({param, value});
    auto jet = OpenJetDatabase(kRegisters + "/jet4-small.mdb", 30);
    auto sqlite = SqliteConnection::OpenFile(registerPath_, 30);
    auto got = jet->Execute(sql, params);
    auto want = sqlite->Execute(sql, params);
    QCOMPARE(got->RowCount(), want->RowCount());
    QCOMPARE(got->ColumnCount(), want->ColumnCount());
    for (int c = 0; c < want->ColumnCount(); ++c) QCOMPARE(got->Columns()[size_t(c)].name, want->Columns()[size_t(c)].name);
    for (int r = 0; r < want->RowCount(); ++r) {
        for (int c = 0; c < want->ColumnCount(); ++c) QCOMPARE(Comparable(got->Value(r, c)), Comparable(want->Value(r, c)));
    }
}

void TestJetEngine::columnKinds() {
    auto jet = OpenJetDatabase(kRegisters + "/jet4-small.mdb", 30);
    auto s = jet->Execute(kOfModel, {{QStringLiteral("producer"), QStringLiteral("Ан-2")}});
    const std::vector<ColumnInfo>& c = s->Columns();
    QCOMPARE(int(c.size()), 9);
    QCOMPARE(c[0].kind, FieldKind::AutoInc);  // id is an autonumber
    QVERIFY(c[0].readOnly);
    QCOMPARE(c[1].kind, FieldKind::String);
    QCOMPARE(c[1].size, 50);
    QCOMPARE(c[4].size, 255);
    QCOMPARE(c[6].kind, FieldKind::Memo);
    QCOMPARE(c[7].kind, FieldKind::DateTime);
    QCOMPARE(c[8].kind, FieldKind::Integer);
    QCOMPARE(s->Value(0, 7).toDateTime(), QDateTime(QDate(1979, 4, 17), QTime(0, 0)));
    QVERIFY(s->IsNull(1, 6));
    QVERIFY(s->CanModify());
}

void TestJetEngine::missingTableOrColumn_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("message");
    QTest::newRow("no items") << "jet4-no-items.mdb"
                              << "The Microsoft Jet database engine cannot find the input table or query 'items'.  "
                                 "Make sure it exists and that its name is spelled correctly";
    QTest::newRow("no producer") << "jet4-no-producer.mdb"
                                 << "The table 'items' has no column 'producer'";
}

void TestJetEngine::missingTableOrColumn() {
    QFETCH(QString, fixture);
    QFETCH(QString, message);
    auto jet = OpenJetDatabase(kRegisters + "/" + fixture, 30);
    QCOMPARE(ErrorOf(*jet, kModels), message);
}

void TestJetEngine::unreadableFiles_data() {
    QTest::addColumn<QByteArray>("patch");  // bytes written over the start of page 0
    QTest::addColumn<QString>("message");
    QTest::newRow("not a database") << QByteArray("SQLite is not Jet") << "not a Jet database";
    QTest::newRow("Jet 3") << QByteArray::fromHex("000100005374616e64617264204a657420444200000000") << "Jet 3";
    QTest::newRow("ACE") << QByteArray::fromHex("000100005374616e64617264204143452044420002000000") << "Access 2007";
}

void TestJetEngine::unreadableFiles() {
    QFETCH(QByteArray, patch);
    QFETCH(QString, message);
    QString path = CopyTo(dir_, QStringLiteral("jet4-small.mdb"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.write(patch);
    f.close();
    try {
        OpenJetDatabase(path, 30);
        QFAIL("opened");
    } catch (const EEngineError& e) {
        QVERIFY2(e.Message().contains(path) && e.Message().contains(message), qPrintable(e.Message()));
    }
}

void TestJetEngine::writesAreRefused() {
    // Writes the file cannot take are refused (the autonumber, a text longer than its column),
    // and neither the snapshot nor the file changes.
    QString path = CopyTo(dir_, QStringLiteral("jet4-small.mdb"));
    QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    auto jet = OpenJetDatabase(path, 30);
    auto s = jet->Execute(kOfModel, {{QStringLiteral("producer"), QStringLiteral("Ан-2")}});
    int rows = s->RowCount();
    try {
        jet->UpdateRow(*s, 0, {{0, 99999}});
        QFAIL("updated");
    } catch (const EEngineError& e) {
        QVERIFY(e.Message().contains(u"id"));
    }
    try {
        jet->UpdateRow(*s, 0, {{2, QString(21, u'x')}});
        QFAIL("updated");
    } catch (const EEngineError& e) {
        QVERIFY(e.Message().contains(u"reg"));
    }
    try {
        jet->InsertRow(*s, 0, {{0, 5}});
        QFAIL("inserted");
    } catch (const EEngineError& e) {
        QVERIFY(e.Message().contains(u"id"));
    }
    QCOMPARE(s->RowCount(), rows);
    QCOMPARE(s->Value(0, 1).toString(), QStringLiteral("Ан-2"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == before);
}

void TestJetEngine::changedFileIsReadAfresh() {
    QTemporaryDir dir;
    QString path = CopyTo(dir, QStringLiteral("jet4-small.mdb"));
    auto jet = OpenDatabase(path, 30);  // follows the path when another file is put there
    int models = jet->Execute(kModels, {})->RowCount();
    QVERIFY(models > 10);
    CopyTo(dir, QStringLiteral("jet4-no-producer.mdb"));
    QCOMPARE(ErrorOf(*jet, kModels), QStringLiteral("The table 'items' has no column 'producer'"));
    CopyTo(dir, QStringLiteral("jet4-small.mdb"));
    QCOMPARE(jet->Execute(kModels, {})->RowCount(), models);
    QFile::remove(path);
    QVERIFY(ErrorOf(*jet, kModels).contains(path));
    QVERIFY(ErrorOf(*jet, kModels).contains(path));
    CopyTo(dir, QStringLiteral("jet4-small.mdb"));
    QCOMPARE(jet->Execute(kModels, {})->RowCount(), models);
}

void TestJetEngine::pageChangedInPlaceIsReadAfresh() {
    // Another process rewrites a page where it lies: the first "Ан" of the file becomes "Бн".
    QTemporaryDir dir;
    QString path = CopyTo(dir, QStringLiteral("jet4-small.mdb"));
    auto jet = OpenJetDatabase(path, 30);
    const QString sql = QStringLiteral("select count(*) from items where producer like 'Бн%'");
    QCOMPARE(jet->Execute(sql, {})->Value(0, 0).toInt(), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(QByteArray::fromHex("10043d04"));  // UTF-16LE "Ан"
    QVERIFY(at > 0);
    QVERIFY(f.seek(at) && f.write(QByteArray::fromHex("11")) == 1);
    // The writer's change time, whatever the clock's resolution.
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(jet->Execute(sql, {})->Value(0, 0).toInt(), 1);
}

void TestJetEngine::chosenByFileContents() {
    QTemporaryDir dir;
    CopyTo(dir, QStringLiteral("jet4-small.mdb"));
    QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    std::unique_ptr<EngineConnection> c;
    try {
        c = OpenDatabase(QStringLiteral("merovane.mdb"), 30);
    } catch (const Exception& e) {
        QDir::setCurrent(before);
        QFAIL(qPrintable(e.Message()));
    }
    QDir::setCurrent(before);
    auto s = c->Execute(kOfModel, {{QStringLiteral("producer"), QStringLiteral("ан-2")}});
    QCOMPARE(s->RowCount(), 6);
    QVERIFY(s->CanModify());
}

void TestJetEngine::rowKeysAreHomeRowPointers_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("keyed");
    QTest::newRow("of a model") << kOfModel << "producer" << QVariant(QStringLiteral("ан-2")) << true;
    QTest::newRow("by history") << kByHistory << "pattern" << QVariant(QStringLiteral("%RA-%")) << true;
    QTest::newRow("all") << QStringLiteral("select * from items") << QString() << QVariant() << true;
    QTest::newRow("models") << kModels << QString() << QVariant() << false;
    QTest::newRow("sorted") << QStringLiteral("select * from items order by reg") << QString() << QVariant() << false;
    QTest::newRow("joined") << QStringLiteral("select a.* from items a, items b where a.id = b.id") << QString()
                            << QVariant() << false;
}

void TestJetEngine::rowKeysAreHomeRowPointers() {
    QFETCH(QString, sql);
    QFETCH(QString, param);
    QFETCH(QVariant, value);
    QFETCH(bool, keyed);
    // The id of the row in each home slot, as the reader finds them.
    const QString path = kRegisters + "/jet4-small.mdb";
    JetDatabase db(path);
    JetTableDef def = db.Table(QStringLiteral("items"));
    JetRowDecoder decoder(db.File(), def);
    JetRowCursor rows(db.File(), def, decoder.Budget());
    QHash<qint64, qint64> idAt;
    std::vector<JetCell> cells;
    while (rows.Next()) {
        decoder.Decode(rows.Row(), cells);
        idAt.insert(rows.Key(), cells[0].i);
    }
    std::vector<BoundParam> params;
    if (!param.isEmpty()) params.push_back({param, value});
    auto s = OpenJetDatabase(path, 30)->Execute(sql, params);
    QVERIFY(s->RowCount() > 0);
    for (int r = 0; r < s->RowCount(); ++r) {
        if (!keyed) {
            QCOMPARE(s->RowKey(r), 0);
            continue;
        }
        QVERIFY(idAt.contains(s->RowKey(r)));
        QCOMPARE(s->Value(r, 0).toLongLong(), idAt.value(s->RowKey(r)));
    }
    QCOMPARE(s->BaseTable(), keyed ? QStringLiteral("items") : QString());
}

void TestJetEngine::commandTimeOut() {
    // A join of the large register with itself runs far longer than the time-out given here.
    auto jet = OpenJetDatabase(kRegisters + "/jet4-large.mdb", std::chrono::milliseconds(50));
    const QString slow = QStringLiteral("select count(*) from items a, items b where a.reg_history like b.reg");
    QCOMPARE(ErrorOf(*jet, slow), QStringLiteral("Query timeout expired"));
    // The connection goes on serving queries (this one is too short for the clock to be read).
    QCOMPARE(jet->Execute(QStringLiteral("select 1"), {})->Value(0, 0).toInt(), 1);
    // A time-out of 0 is no limit.
    QVERIFY(OpenJetDatabase(kRegisters + "/jet4-small.mdb", 0)->Execute(kModels, {})->RowCount() > 10);
}

void TestJetEngine::modelFoundByIndexAsByScan() {
    // "+producer" keeps the column's text rule but hides the equality from the table, which
    // then scans; the plain equality is answered through the producer index.
    auto jet = OpenJetDatabase(kRegisters + "/jet4-large.mdb", 0);
    const QString scanned = QStringLiteral("select * from items where +producer = :producer");
    QStringList values;
    auto models = jet->Execute(QStringLiteral("select distinct producer from items where producer is not null"), {});
    for (int r = 0; r < models->RowCount(); ++r) {
        const QString model = models->Value(r, 0).toString();
        values << model << model.toUpper() << model.toLower() << model + u' ' << model.left(model.size() - 1);
    }
    values << QStringLiteral("ан-2") << QStringLiteral("АН-2") << QString() << QStringLiteral("Ан-2\u2603");
    QVERIFY(models->RowCount() > 5);
    int found = 0;
    for (const QString& value : values) {
        const std::vector<BoundParam> params{{QStringLiteral("producer"), value}};
        auto got = jet->Execute(kOfModel, params);
        auto want = jet->Execute(scanned, params);
        QCOMPARE(got->RowCount(), want->RowCount());
        for (int r = 0; r < want->RowCount(); ++r) {
            QCOMPARE(got->RowKey(r), want->RowKey(r));
            for (int c = 0; c < want->ColumnCount(); ++c)
                QCOMPARE(Comparable(got->Value(r, c)), Comparable(want->Value(r, c)));
        }
        found += got->RowCount();
    }
    QVERIFY(found > 0);
}

void TestJetEngine::restrictedPassKeepsStoredOrder_data() {
    QTest::addColumn<QList<int>>("picks");  // positions in stored order; -1 names no row
    QTest::newRow("none") << QList<int>{};
    QTest::newRow("first") << QList<int>{0};
    QTest::newRow("last") << QList<int>{9999};
    QTest::newRow("backwards with repeats") << QList<int>{40, 7, 40, 3, 0, 7};
    QTest::newRow("no such row") << QList<int>{-1, 5};
    QTest::newRow("every row") << QList<int>{-2};
}

void TestJetEngine::restrictedPassKeepsStoredOrder() {
    QFETCH(QList<int>, picks);
    JetDatabase db(kRegisters + "/jet4-small.mdb");
    JetTableDef def = db.Table(QStringLiteral("items"));
    JetReadBudget budget(db.File());
    std::vector<uint32_t> stored;
    for (JetRowCursor all(db.File(), def, budget); all.Next();) stored.push_back(all.Key());
    std::vector<uint32_t> keys;
    for (int p : picks) {
        if (p == -2) keys = stored;
        else if (p == -1) keys.push_back(stored.back() + 1);  // a slot past the page's last row
        else keys.push_back(stored[std::min<size_t>(size_t(p), stored.size() - 1)]);
    }
    std::vector<uint32_t> want;
    for (uint32_t k : stored)
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) want.push_back(k);
    JetRowCursor some(db.File(), def, budget);
    some.RestrictTo(keys);
    std::vector<uint32_t> got;
    while (some.Next()) got.push_back(some.Key());
    QCOMPARE(got, want);
}

QTEST_GUILESS_MAIN(TestJetEngine)
#include "test_jet_engine.moc"
