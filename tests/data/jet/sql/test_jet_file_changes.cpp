// A Jet register that another program replaces (a copy renamed over it), removes or cuts
// short while it is open: a post is refused and writes nowhere, and the next reload shows the
// file at the path then, with whichever engine it needs, or says that there is none.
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

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of the small Jet register at `path` whose first airframe's state is `state`.
void MakeJet(const QString& path, const QString& state) {
    QFile::remove(path);
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (state.isEmpty()) return;
    auto db = OpenDatabase(path);
    auto s = db->Execute(kAll, {});
    db->UpdateRow(*s, 0, {{kState, state}});
}

// What another program does to the file at `path`; `scratch` is a name for a new file on the
// same file system.
void ChangeFile(const QString& change, const QString& path, const QString& scratch) {
    const QByteArray to = QFile::encodeName(path);
    if (change == u"jet") {
        MakeJet(scratch, QStringLiteral("new"));
        QCOMPARE(::rename(QFile::encodeName(scratch).constData(), to.constData()), 0);
    } else if (change == u"sqlite") {
        const QString made =
            tv::test::MakeRegister(QFileInfo(scratch).path(), {{QStringLiteral("Ту-134"), QStringLiteral("СССР-65000")}});
        QCOMPARE(::rename(QFile::encodeName(made).constData(), to.constData()), 0);
    } else if (change == u"remove") {
        QVERIFY(QFile::remove(path));
    } else {
        QCOMPARE(::truncate(to.constData(), change == u"cut" ? QFileInfo(path).size() / 2 : 0), 0);
    }
}

}  // namespace

class TestJetFileChanges : public QObject {
    Q_OBJECT
private slots:
    void changeIsNoticed_data();
    void changeIsNoticed();
};

void TestJetFileChanges::changeIsNoticed_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reloadError");  // empty: the reload shows the new file
    QTest::newRow("jet copy renamed over") << QStringLiteral("jet") << QString();
    QTest::newRow("sqlite file renamed over") << QStringLiteral("sqlite") << QString();
    QTest::newRow("removed") << QStringLiteral("remove") << QStringLiteral("Could not find file '%1'");
    QTest::newRow("emptied") << QStringLiteral("empty") << QStringLiteral("Unrecognized database format '%1'");
    QTest::newRow("cut short") << QStringLiteral("cut") << QStringLiteral("Cannot open database '%1'");
}

void TestJetFileChanges::changeIsNoticed() {
    QFETCH(QString, change);
    QFETCH(QString, reloadError);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    MakeJet(path, QString());
    const QString kept = dir.filePath(QStringLiteral("kept.mdb"));  // the opened file, wherever it goes
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
    auto db = OpenDatabase(path);
    auto s = db->Execute(kAll, {});
    const int rows = s->RowCount();
    const QVariant state = s->Value(0, kState);
    const QByteArray before = Bytes(kept);

    QTemporaryDir other;
    ChangeFile(change, path, other.filePath(QStringLiteral("new.mdb")));
    const QByteArray now = Bytes(path);
    const QString refused = ErrorOf([&] { db->UpdateRow(*s, 0, {{kState, QStringLiteral("written")}}); });
    QVERIFY2(refused.startsWith(QStringLiteral("The database file '%1' changed on disk").arg(path)), qPrintable(refused));
    QCOMPARE(ErrorOf([&] { db->DeleteRow(*s, 1); }), refused);
    QCOMPARE(ErrorOf([&] { db->InsertRow(*s, 0, {{kState, QStringLiteral("written")}}); }), refused);
    QCOMPARE(s->RowCount(), rows);
    QCOMPARE(s->Value(0, kState), state);
    QVERIFY(Bytes(path) == now);
    if (change == u"jet" || change == u"sqlite" || change == u"remove") QVERIFY(Bytes(kept) == before);

    if (!reloadError.isEmpty()) {
        const QString error = ErrorOf([&] { db->Execute(kAll, {}); });
        QVERIFY2(error.startsWith(reloadError.arg(path)), qPrintable(error));
        return;
    }
    auto reloaded = db->Execute(kAll, {});
    if (change == u"sqlite") {
        QCOMPARE(reloaded->RowCount(), 1);
        QCOMPARE(reloaded->Value(0, 1), QVariant(QStringLiteral("Ту-134")));
        return;
    }
    QCOMPARE(reloaded->Value(0, kState), QVariant(QStringLiteral("new")));
    db->UpdateRow(*reloaded, 0, {{kState, QStringLiteral("written")}});
    QCOMPARE(OpenDatabase(path)->Execute(kAll, {})->Value(0, kState), QVariant(QStringLiteral("written")));
    QVERIFY(Bytes(kept) == before);
    const QString out = QStringLiteral(TALVORENT_JET_OUT "/test_jet_file_changes-renamed-over.mdb");
    QDir().mkpath(QStringLiteral(TALVORENT_JET_OUT));
    QFile::remove(out);
    QVERIFY(QFile::copy(path, out));
}

QTEST_GUILESS_MAIN(TestJetFileChanges)
#include "test_jet_file_changes.moc"
