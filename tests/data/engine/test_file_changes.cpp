// A register that another program replaces (a copy renamed over it), removes, empties or cuts
// short while it is open, on each file engine: a post is refused and writes nowhere, and the
// next reload shows the file at the path then, with whichever engine it needs, or says that
// there is none. A failed reload is tried again at the next one.
#include "data/engine/Engine.h"
#include "support/ErrorOf.h"
#include "support/RegisterFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace tv;
using tv::test::ErrorOf;

namespace {

const QString kAll = QStringLiteral("select * from items");
constexpr int kState = 5;

enum class Engine { Sqlite, Jet };

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes a register of `engine` at `path` (replacing any file there) whose first airframe's
// state is `state`: for SQLite one of 200 airframes on many pages (so that cutting the file
// short leaves a header that counts more), for Jet a copy of the small Jet register.
void MakeFile(Engine engine, const QString& path, const QString& state) {
    QFile::remove(path);
    if (engine == Engine::Sqlite) {
        std::vector<tv::test::RowSpec> rows;
        for (int i = 0; i < 200; ++i)
            rows.push_back({u"Ан-2"_qs, u"СССР-%1"_qs.arg(i), QVariant(), QVariant(), state, QString(200, u'ж')});
        QTemporaryDir scratch;
        const QString made = tv::test::MakeRegister(scratch.path(), rows);
        QCOMPARE(::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
        return;
    }
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    auto db = OpenDatabase(path);
    auto s = db->Execute(kAll, {});
    db->UpdateRow(*s, 0, {{kState, state}});
}

// What another program does to the file at `path`: "sqlite" and "jet" rename a new register of
// that engine over it; `scratch` is a name for a new file on the same file system.
void ChangeFile(const QString& change, const QString& path, const QString& scratch) {
    if (change == u"sqlite" || change == u"jet") {
        MakeFile(change == u"sqlite" ? Engine::Sqlite : Engine::Jet, scratch, u"new"_qs);
        QCOMPARE(::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData()), 0);
    } else if (change == u"remove") {
        QVERIFY(QFile::remove(path));
    } else {
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), change == u"cut" ? QFileInfo(path).size() / 2 : 0), 0);
    }
}

}  // namespace

Q_DECLARE_METATYPE(Engine)

class TestFileChanges : public QObject {
    Q_OBJECT
private slots:
    void changeIsNoticed_data();
    void changeIsNoticed();
    void removedFilePutBackOpensAgain_data();
    void removedFilePutBackOpensAgain();
};

void TestFileChanges::changeIsNoticed_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reloadError");  // the start of the reload's error; empty: it shows the new file
    const QString cutSqlite = u"Cannot open database '%1': the file is not whole (it is shorter than its header says, or "
                              u"has no SQLite header)"_qs;
    const struct {
        const char* name;
        Engine engine;
        const char* change;
        QString reloadError;
    } cases[] = {
        {"sqlite: sqlite copy renamed over", Engine::Sqlite, "sqlite", {}},
        {"sqlite: jet file renamed over", Engine::Sqlite, "jet", {}},
        {"sqlite: removed", Engine::Sqlite, "remove", u"Could not find file '%1'"_qs},
        {"sqlite: emptied", Engine::Sqlite, "empty", u"Unrecognized database format '%1'"_qs},
        {"sqlite: cut short", Engine::Sqlite, "cut", cutSqlite},
        {"jet: jet copy renamed over", Engine::Jet, "jet", {}},
        {"jet: sqlite file renamed over", Engine::Jet, "sqlite", {}},
        {"jet: removed", Engine::Jet, "remove", u"Could not find file '%1'"_qs},
        {"jet: emptied", Engine::Jet, "empty", u"Unrecognized database format '%1'"_qs},
        {"jet: cut short", Engine::Jet, "cut", u"Cannot open database '%1'"_qs},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << c.engine << QString::fromLatin1(c.change) << c.reloadError;
}

void TestFileChanges::changeIsNoticed() {
    QFETCH(Engine, engine);
    QFETCH(QString, change);
    QFETCH(QString, reloadError);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"merovane.mdb"_qs);
    MakeFile(engine, path, u"old"_qs);
    const QString kept = dir.filePath(u"kept.mdb"_qs);  // the opened file, wherever it goes
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
    auto db = OpenDatabase(path);
    auto s = db->Execute(kAll, {});
    const int rows = s->RowCount();
    const QByteArray before = Bytes(kept);

    QTemporaryDir other;
    ChangeFile(change, path, other.filePath(u"new.mdb"_qs));
    const QByteArray now = Bytes(path);
    const QString refused = ErrorOf([&] { db->UpdateRow(*s, 0, {{kState, u"written"_qs}}); });
    QVERIFY2(refused.startsWith(u"The database file '%1' changed on disk"_qs.arg(path)), qPrintable(refused));
    QCOMPARE(ErrorOf([&] { db->DeleteRow(*s, 1); }), refused);
    QCOMPARE(ErrorOf([&] { db->InsertRow(*s, 0, {{kState, u"written"_qs}}); }), refused);
    QCOMPARE(s->RowCount(), rows);
    QCOMPARE(s->Value(0, kState), QVariant(u"old"_qs));
    QVERIFY(Bytes(path) == now);
    if (change != u"empty" && change != u"cut") QVERIFY(Bytes(kept) == before);

    if (!reloadError.isEmpty()) {
        const QString error = ErrorOf([&] { db->Execute(kAll, {}); });
        QVERIFY2(error.startsWith(reloadError.arg(path)), qPrintable(error));
        return;
    }
    // The reload opens the file there now with its own engine; a post then reaches it alone.
    auto reloaded = db->Execute(kAll, {});
    QCOMPARE(reloaded->Value(0, kState), QVariant(u"new"_qs));
    db->UpdateRow(*reloaded, 0, {{kState, u"written"_qs}});
    QCOMPARE(OpenDatabase(path)->Execute(kAll, {})->Value(0, kState), QVariant(u"written"_qs));
    QVERIFY(Bytes(kept) == before);
    if (change == u"jet") {
        const QString out = QStringLiteral(TALVORENT_JET_OUT "/test_file_changes-renamed-over-%1.mdb")
                                .arg(engine == Engine::Jet ? u"jet"_qs : u"sqlite"_qs);
        QDir().mkpath(QStringLiteral(TALVORENT_JET_OUT));
        QFile::remove(out);
        QVERIFY(QFile::copy(path, out));
    }
}

void TestFileChanges::removedFilePutBackOpensAgain_data() {
    QTest::addColumn<Engine>("engine");
    QTest::newRow("sqlite") << Engine::Sqlite;
    QTest::newRow("jet") << Engine::Jet;
}

void TestFileChanges::removedFilePutBackOpensAgain() {
    QFETCH(Engine, engine);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"merovane.mdb"_qs);
    MakeFile(engine, path, u"old"_qs);
    auto db = OpenDatabase(path);
    QVERIFY(QFile::remove(path));
    const QString missing = u"Could not find file '%1'"_qs.arg(path);
    QCOMPARE(ErrorOf([&] { db->Execute(kAll, {}); }), missing);
    QCOMPARE(ErrorOf([&] { db->Execute(kAll, {}); }), missing);
    MakeFile(engine, path, u"back"_qs);
    QCOMPARE(db->Execute(kAll, {})->Value(0, kState), QVariant(u"back"_qs));
}

QTEST_GUILESS_MAIN(TestFileChanges)
#include "test_file_changes.moc"
