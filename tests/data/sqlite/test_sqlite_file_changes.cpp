// A register that another program replaces (a copy renamed over it), removes or cuts short
// while it is open: a post is refused and writes nowhere, and the next reload shows the file
// at the path then, with whichever engine it needs, or says that there is none.
#include "data/engine/Engine.h"
#include "support/FakeEngine.h"
#include "support/RegisterFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace tv;
using tv::test::ErrorOf;
using tv::test::MakeRegister;
using tv::test::QueryRows;
using tv::test::QueryValue;

namespace {

// Many pages, so that cutting the file short leaves a header that counts more.
std::vector<tv::test::RowSpec> Rows(const QString& state) {
    std::vector<tv::test::RowSpec> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back({u"Ан-2"_qs, u"СССР-%1"_qs.arg(i), QVariant(), QVariant(), state, QString(200, u'ж')});
    return rows;
}

QStringList States(const Snapshot& s) {
    QStringList out;
    for (int r = 0; r < s.RowCount() && r < 2; ++r) out << s.Value(r, 5).toString();
    return out;
}

// What another program does to the file at `path`; `scratch` is a name for a new file on the
// same file system.
void ChangeFile(const QString& change, const QString& path, const QString& scratch) {
    const QByteArray to = QFile::encodeName(path);
    if (change == u"rename") {
        MakeRegister(QFileInfo(scratch).path(), Rows(u"new"_qs));
        QCOMPARE(::rename(QFile::encodeName(QFileInfo(scratch).path() + u"/merovane.mdb"_qs).constData(), to.constData()),
                 0);
    } else if (change == u"jet") {
        QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), scratch));
        QCOMPARE(::rename(QFile::encodeName(scratch).constData(), to.constData()), 0);
    } else if (change == u"remove") {
        QVERIFY(QFile::remove(path));
    } else {
        QCOMPARE(::truncate(to.constData(), change == u"cut" ? QFileInfo(path).size() / 2 : 0), 0);
    }
}

}  // namespace

class TestSqliteFileChanges : public QObject {
    Q_OBJECT
private slots:
    void changeIsNoticed_data();
    void changeIsNoticed();
    void removedFilePutBackOpensAgain();
};

void TestSqliteFileChanges::changeIsNoticed_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reloadError");  // empty: the reload shows the new file
    QTest::newRow("copy renamed over") << u"rename"_qs << QString();
    QTest::newRow("jet file renamed over") << u"jet"_qs << QString();
    QTest::newRow("removed") << u"remove"_qs << u"Could not find file '%1'"_qs;
    QTest::newRow("emptied") << u"empty"_qs << u"Unrecognized database format '%1'"_qs;
    QTest::newRow("cut short")
        << u"cut"_qs
        << u"Cannot open database '%1': the file is not whole (it is shorter than its header says, or has no SQLite header)"_qs;
}

void TestSqliteFileChanges::changeIsNoticed() {
    QFETCH(QString, change);
    QFETCH(QString, reloadError);
    QTemporaryDir dir;
    const QString path = MakeRegister(dir.path(), Rows(u"old"_qs));
    const QString kept = dir.filePath(u"kept.mdb"_qs);  // the opened file, wherever it goes
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
    auto db = OpenDatabase(path);
    auto s = db->Execute(u"select * from items order by id"_qs, {});

    QTemporaryDir other;
    ChangeFile(change, path, other.filePath(u"new.mdb"_qs));
    const qint64 sizeNow = QFileInfo(path).size();
    const QString refused = ErrorOf([&] { db->UpdateRow(*s, 0, {{5, u"written"_qs}}); });
    QVERIFY2(refused.startsWith(u"The database file '%1' changed on disk"_qs.arg(path)), qPrintable(refused));
    QCOMPARE(ErrorOf([&] { db->DeleteRow(*s, 1); }), refused);
    QCOMPARE(ErrorOf([&] { db->InsertRow(*s, 0, {{5, u"written"_qs}}); }), refused);
    QCOMPARE(s->RowCount(), 200);
    QCOMPARE(s->Value(0, 5), QVariant(u"old"_qs));
    QCOMPARE(QFileInfo(path).size(), sizeNow);
    if (change == u"rename" || change == u"jet" || change == u"remove")
        QCOMPARE(QueryRows(kept, u"select count(*), sum(state = 'old') from items"_qs),
                 (std::vector<std::vector<QVariant>>{{qlonglong(200), qlonglong(200)}}));
    if (change == u"rename")
        QCOMPARE(QueryValue(path, u"select count(*) from items where state = 'new'"_qs), QVariant(qlonglong(200)));

    if (!reloadError.isEmpty()) {
        QCOMPARE(ErrorOf([&] { db->Execute(u"select * from items"_qs, {}); }), reloadError.arg(path));
        return;
    }
    auto now = db->Execute(u"select * from items"_qs, {});
    if (change == u"rename") {
        QCOMPARE(States(*now), (QStringList{u"new"_qs, u"new"_qs}));
        db->UpdateRow(*now, 0, {{5, u"written"_qs}});
        QCOMPARE(QueryValue(path, u"select state from items where id = 1"_qs), QVariant(u"written"_qs));
    } else {
        QVERIFY(now->RowCount() > 0);  // the Jet register's airframes
    }
    QCOMPARE(QueryValue(kept, u"select count(*) from items where state = 'written'"_qs), QVariant(qlonglong(0)));
}

// A failed reload is tried again at the next one: once a register is there, it opens.
void TestSqliteFileChanges::removedFilePutBackOpensAgain() {
    QTemporaryDir dir;
    const QString path = MakeRegister(dir.path(), Rows(u"old"_qs));
    auto db = OpenDatabase(path);
    QVERIFY(QFile::remove(path));
    QCOMPARE(ErrorOf([&] { db->Execute(u"select * from items"_qs, {}); }), u"Could not find file '%1'"_qs.arg(path));
    QCOMPARE(ErrorOf([&] { db->Execute(u"select * from items"_qs, {}); }), u"Could not find file '%1'"_qs.arg(path));
    MakeRegister(dir.path(), Rows(u"back"_qs));
    QCOMPARE(States(*db->Execute(u"select * from items"_qs, {})), (QStringList{u"back"_qs, u"back"_qs}));
}

QTEST_GUILESS_MAIN(TestSqliteFileChanges)
#include "test_sqlite_file_changes.moc"
