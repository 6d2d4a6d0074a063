// Write-back through the engine contract, the same cases against both engines: SQLite and
// Jet 4.0. Each engine gets a register with the same table "Table" (text columns a and b,
// rows z/y and v/u): for Jet a copy of an Access-written file, for SQLite one made here.
// What one connection writes a second, fresh one reads; a row that another connection changed
// or deleted is not overwritten; a locked register is waited for and then reported; a failed
// write leaves the snapshot as it was. Jet files are also read by mdb-export and kept for the
// independent checker.
#include "data/engine/Engine.h"
#include "data/jet/write/JetFileLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace tv;
using namespace std::chrono_literals;

namespace {

const QString kAll = QStringLiteral("SELECT * FROM \"Table\"");
const QString kUpdating =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read");
const QString kDeleting =
    QStringLiteral("Row cannot be located for deleting. Some values may have been changed since it was last read");

// A register at `path`: for Jet a writable copy of the Access-written fixture, for SQLite a
// file made by `sql`.
void MakeRegisterFile(const QString& path, const QString& engine, const char* fixture, const char* sql) {
    QFile::remove(path);
    if (engine == u"jet") {
        QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/access/") + QLatin1String(fixture), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

// A register of `engine` ("sqlite" or "jet") in `dir`, holding table "Table".
QString MakeTable(const QTemporaryDir& dir, const QString& engine) {
    const QString path = dir.path() + "/register-" + engine + ".mdb";
    MakeRegisterFile(path, engine, "delTestV2003.mdb",
                     "CREATE TABLE \"Table\" (id INTEGER PRIMARY KEY, a VARCHAR(50), b VARCHAR(50));"
                     "INSERT INTO \"Table\" (a, b) VALUES ('z', 'y'), ('v', 'u');");
    return path;
}

int Column(const Snapshot& s, const char* name) {
    for (int i = 0; i < s.ColumnCount(); ++i)
        if (s.Columns()[size_t(i)].name == QLatin1String(name)) return i;
    return -1;
}

// Column a of every row, as a fresh connection reads it.
QStringList FreshA(const QString& path) {
    auto c = OpenDatabase(path, 1);
    auto s = c->Execute(kAll, {});
    QStringList out;
    for (int r = 0; r < s->RowCount(); ++r) out << s->Value(r, Column(*s, "a")).toString();
    return out;
}

QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EEngineError& e) {
        return e.Message();
    }
    return QStringLiteral("no error");
}

// The rows of the snapshot as text, to see that a failed write changed nothing.
QStringList Rows(const Snapshot& s) {
    QStringList out;
    for (int r = 0; r < s.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < s.ColumnCount(); ++c) cells << s.Value(r, c).toString();
        out << cells.join(u'|') + "#" + QString::number(s.RowKey(r));
    }
    return out;
}

// For a Jet register: mdb-export reads the same rows of `table`, and a copy is kept for
// jet-verify.
void CheckJetFile(const QString& path, const QString& engine, int rows, const QString& table = QStringLiteral("Table")) {
    if (engine != u"jet") return;
    QProcess p;
    p.start(QStringLiteral("mdb-export"), {QStringLiteral("-H"), path, table});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).count(u'\n'), rows);
    QString tag = QString::fromLatin1(QTest::currentDataTag());
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    const QString kept = QStringLiteral(TALVORENT_JET_OUT "/test_engine_writeback-%1-%2.mdb")
                             .arg(QString::fromLatin1(QTest::currentTestFunction()), tag);
    QDir().mkpath(QStringLiteral(TALVORENT_JET_OUT));
    QFile::remove(kept);
    QVERIFY(QFile::copy(path, kept));
}

// Holds the register's write lock as another program would: SQLite's reserved lock, or the
// Jet writer's record lock.
class OtherWriter {
public:
    OtherWriter(const QString& path, const QString& engine) {
        if (engine == u"jet") {
            fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR);
            lock_ = std::make_unique<JetFileLock>(fd_, 1000ms);
        } else {
            sqlite3_open(QFile::encodeName(path).constData(), &db_);
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        }
    }
    ~OtherWriter() {
        lock_.reset();
        if (fd_ >= 0) ::close(fd_);
        if (db_) sqlite3_close(db_);
    }

private:
    int fd_ = -1;
    std::unique_ptr<JetFileLock> lock_;
    sqlite3* db_ = nullptr;
};

// Makes a file or folder one the user may not write, for as long as it lives: with chattr +i
// when the tests run as root (whom permissions do not stop), with chmod otherwise.
class WriteProtect {
public:
    explicit WriteProtect(const QString& path) : path_(path) {
        if (::geteuid() == 0) {
            ok_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        } else {
            perms_ = QFile::permissions(path);
            ok_ = QFile::setPermissions(
                path, perms_ & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
        }
    }
    ~WriteProtect() {
        if (!ok_) return;
        if (::geteuid() == 0) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        else QFile::setPermissions(path_, perms_);
    }
    bool Ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
    QFile::Permissions perms_;
};

}  // namespace

class TestEngineWriteBack : public QObject {
    Q_OBJECT

private slots:
    void engines_data();
    void update_data() { engines_data(); }
    void update();
    void insert_data() { engines_data(); }
    void insert();
    void remove_data() { engines_data(); }
    void remove();
    void changedElsewhere_data();
    void changedElsewhere();
    void doubleChangedByLittle_data() { engines_data(); }
    void doubleChangedByLittle();
    void lockedRegister_data() { engines_data(); }
    void lockedRegister();
    void readOnlyRegister_data();
    void readOnlyRegister();
    void guardOverEveryKind_data();
    void guardOverEveryKind();

private:
    QTemporaryDir dir_;
};

void TestEngineWriteBack::engines_data() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("jet") << "jet";
}

void TestEngineWriteBack::update() {
    QFETCH(QString, engine);
    const QString path = MakeTable(dir_, engine);
    auto c = OpenDatabase(path, 1);
    auto s = c->Execute(kAll, {});
    QVERIFY(s->CanModify());
    const int a = Column(*s, "a"), b = Column(*s, "b");
    c->UpdateRow(*s, 1, {{a, QStringLiteral("Ан-2 №1")}});
    QCOMPARE(s->Value(1, a).toString(), QStringLiteral("Ан-2 №1"));
    QCOMPARE(s->Value(1, b).toString(), QStringLiteral("u"));
    c->UpdateRow(*s, 1, {{b, QString("")}});  // empty text, not null
    QCOMPARE(FreshA(path), QStringList({"z", "Ан-2 №1"}));
    auto fresh = OpenDatabase(path, 1)->Execute(kAll, {});
    QVERIFY(!fresh->IsNull(1, b));
    QCOMPARE(fresh->Value(1, b).toString(), QString());
    // The same connection goes on from its own write: the next change is guarded by it, and
    // its next query reads what it wrote.
    c->UpdateRow(*s, 1, {{a, QStringLiteral("again")}});
    QCOMPARE(FreshA(path), QStringList({"z", "again"}));
    QCOMPARE(c->Execute(kAll, {})->Value(1, a).toString(), QStringLiteral("again"));
    CheckJetFile(path, engine, 2);
}

void TestEngineWriteBack::insert() {
    QFETCH(QString, engine);
    const QString path = MakeTable(dir_, engine);
    auto c = OpenDatabase(path, 1);
    auto s = c->Execute(kAll, {});
    const int a = Column(*s, "a"), b = Column(*s, "b");
    c->InsertRow(*s, 1, {{a, QStringLiteral("new")}, {b, QStringLiteral("row")}});
    QCOMPARE(s->RowCount(), 3);
    QCOMPARE(s->Value(1, a).toString(), QStringLiteral("new"));
    QVERIFY(s->RowKey(1) != 0);
    c->InsertRow(*s, 3, {{a, QStringLiteral("only a")}});
    QVERIFY(s->IsNull(3, b));
    QStringList fresh = FreshA(path);
    fresh.sort();
    QCOMPARE(fresh, QStringList({"new", "only a", "v", "z"}));
    // A row just inserted can be changed and deleted through its key.
    c->UpdateRow(*s, 1, {{b, QStringLiteral("changed")}});
    c->DeleteRow(*s, 3);
    QCOMPARE(FreshA(path).size(), 3);
    CheckJetFile(path, engine, 3);
}

void TestEngineWriteBack::remove() {
    QFETCH(QString, engine);
    const QString path = MakeTable(dir_, engine);
    auto c = OpenDatabase(path, 1);
    auto s = c->Execute(kAll, {});
    c->DeleteRow(*s, 0);
    QCOMPARE(s->RowCount(), 1);
    QCOMPARE(FreshA(path), QStringList({"v"}));
    c->DeleteRow(*s, 0);
    QCOMPARE(FreshA(path), QStringList());
    CheckJetFile(path, engine, 0);
}

void TestEngineWriteBack::changedElsewhere_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("other");  // what the other connection does to row 0 first
    QTest::addColumn<QString>("write");  // what this one then tries (to column a)
    QTest::addColumn<QString>("message");
    for (const char* engine : {"sqlite", "jet"}) {
        auto add = [&](const char* other, const char* write, const QString& message) {
            QTest::addRow("%s: %s, then %s", engine, other, write) << engine << other << write << message;
        };
        add("update", "update", kUpdating);
        add("update", "delete", kDeleting);
        add("delete", "update", kUpdating);
        add("delete", "delete", kDeleting);
        add("update of case only", "update", kUpdating);
        add("b set to null", "update", kUpdating);
        add("a set to null", "delete", kDeleting);
        add("update of b, the last column", "update", kUpdating);
    }
}

// Optimistic writes: a row changed or deleted by another connection since it was read is not
// written; the snapshot keeps the row as it was read, and the file keeps the other's change.
void TestEngineWriteBack::changedElsewhere() {
    QFETCH(QString, engine);
    QFETCH(QString, other);
    QFETCH(QString, write);
    QFETCH(QString, message);
    const QString path = MakeTable(dir_, engine);
    auto mine = OpenDatabase(path, 1);
    auto s = mine->Execute(kAll, {});
    const int a = Column(*s, "a");
    {
        auto theirs = OpenDatabase(path, 1);
        auto t = theirs->Execute(kAll, {});
        const int b = Column(*t, "b");
        if (other == u"delete") theirs->DeleteRow(*t, 0);
        else if (other == u"b set to null") theirs->UpdateRow(*t, 0, {{b, QVariant()}});
        else if (other == u"a set to null") theirs->UpdateRow(*t, 0, {{a, QVariant()}});
        else if (other.startsWith(u"update of b")) theirs->UpdateRow(*t, 0, {{b, QStringLiteral("theirs")}});
        else theirs->UpdateRow(*t, 0, {{a, other == u"update" ? QStringLiteral("theirs") : QStringLiteral("Z")}});
    }
    const QStringList before = Rows(*s);
    const QStringList stored = FreshA(path);
    QString error = ErrorOf([&] {
        if (write == u"delete") mine->DeleteRow(*s, 0);
        else mine->UpdateRow(*s, 0, {{a, QStringLiteral("mine")}});
    });
    QCOMPARE(error, message);
    QCOMPARE(Rows(*s), before);
    QCOMPARE(FreshA(path), stored);
    CheckJetFile(path, engine, stored.size());
}

// A Double another connection changed in its ninth decimal is a change: the row is not
// overwritten (a comparison at single precision would see the same number).
void TestEngineWriteBack::doubleChangedByLittle() {
    QFETCH(QString, engine);
    QTemporaryDir own;
    const QString path = own.path() + "/numbers.mdb";
    MakeRegisterFile(path, engine, "testV2003.mdb",
                     "CREATE TABLE Table1 (id INTEGER PRIMARY KEY, A VARCHAR(50), F DOUBLE);"
                     "INSERT INTO Table1 (A, F) VALUES ('abcdefg', 444.555);");
    const QString sql = QStringLiteral("SELECT * FROM Table1");
    auto mine = OpenDatabase(path, 1);
    auto s = mine->Execute(sql, {});
    const int a = Column(*s, "A"), f = Column(*s, "F");
    QCOMPARE(s->Value(0, f).toDouble(), 444.555);
    {
        auto theirs = OpenDatabase(path, 1);
        auto t = theirs->Execute(sql, {});
        theirs->UpdateRow(*t, 0, {{f, 444.555 + 1e-9}});
    }
    QCOMPARE(ErrorOf([&] { mine->UpdateRow(*s, 0, {{a, QStringLiteral("mine")}}); }), kUpdating);
    auto fresh = OpenDatabase(path, 1)->Execute(sql, {});
    QCOMPARE(fresh->Value(0, a).toString(), QStringLiteral("abcdefg"));
    QCOMPARE(fresh->Value(0, f).toDouble(), 444.555 + 1e-9);
    CheckJetFile(path, engine, fresh->RowCount(), QStringLiteral("Table1"));
}

// Another program holds the register's write lock: a write waits for the command time-out,
// then fails with the engine's message; nothing is written and the snapshot is as it was.
// Once the lock is gone the same write succeeds.
void TestEngineWriteBack::lockedRegister() {
    QFETCH(QString, engine);
    const QString path = MakeTable(dir_, engine);
    auto c = OpenDatabase(path, 1);
    auto s = c->Execute(kAll, {});
    const int a = Column(*s, "a");
    const QStringList before = Rows(*s);
    {
        OtherWriter holder(path, engine);
        QString error = ErrorOf([&] { c->UpdateRow(*s, 0, {{a, QStringLiteral("mine")}}); });
        QCOMPARE(error, engine == u"jet" ? QStringLiteral("Could not update; currently locked")
                                         : QStringLiteral("database is locked"));
        QCOMPARE(Rows(*s), before);
    }
    QCOMPARE(FreshA(path), QStringList({"z", "v"}));
    c->UpdateRow(*s, 0, {{a, QStringLiteral("mine")}});
    QCOMPARE(FreshA(path), QStringList({"mine", "v"}));
    CheckJetFile(path, engine, 2);
}

void TestEngineWriteBack::readOnlyRegister_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("folder");  // the folder is protected rather than the file
    for (const char* engine : {"sqlite", "jet"}) {
        QTest::addRow("%s: file", engine) << engine << false;
        QTest::addRow("%s: folder", engine) << engine << true;
    }
}

// A register the user may not write (the file, or the folder its journal goes to) is read as
// usual; a write fails with a message and changes neither the file nor the snapshot.
void TestEngineWriteBack::readOnlyRegister() {
    QFETCH(QString, engine);
    QFETCH(bool, folder);
    QTemporaryDir own;
    const QString path = MakeTable(own, engine);
    WriteProtect protect(folder ? own.path() : path);
    if (!protect.Ok()) QSKIP("the register cannot be made read-only here");
    auto c = OpenDatabase(path, 1);
    auto s = c->Execute(kAll, {});
    QCOMPARE(s->RowCount(), 2);
    const QStringList before = Rows(*s);
    QString error = ErrorOf([&] { c->UpdateRow(*s, 0, {{Column(*s, "a"), QStringLiteral("mine")}}); });
    QVERIFY2(error != u"no error", "written");
    if (engine == u"jet")
        QVERIFY2(error.startsWith(QStringLiteral("Cannot update. Database or object is read-only")), qPrintable(error));
    QCOMPARE(Rows(*s), before);
    QCOMPARE(FreshA(path), QStringList({"z", "v"}));
}

void TestEngineWriteBack::guardOverEveryKind_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("numbers, dates, currency, yes/no") << "testV2003.mdb"
                                                      << "Table1"
                                                      << "C" << QVariant(7);
    QTest::newRow("74 columns with memos, OLE, times") << "test2V2000.mdb"
                                                       << "MSP_PROJECTS"
                                                       << "PROJ_OPT_CURRENCY_DIGITS" << QVariant(3);
    QTest::newRow("numeric and memo") << "fixedNumericTestV2003.mdb"
                                      << "test"
                                      << "col1" << QVariant(QStringLiteral("other data"));
}

// The Jet engine compares every column of the stored row with the snapshot's values before a
// write: each kind must compare equal to itself as the engine read it, or no row of these
// tables could be written.
void TestEngineWriteBack::guardOverEveryKind() {
    QFETCH(QString, fixture);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QTemporaryDir own;
    const QString path = own.path() + "/" + fixture;
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/access/") + fixture, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table);
    auto c = OpenDatabase(path, 1);
    auto s = c->Execute(sql, {});
    const int col = Column(*s, qPrintable(column));
    for (int r = 0; r < s->RowCount(); ++r) c->UpdateRow(*s, r, {{col, value}});
    auto fresh = OpenDatabase(path, 1)->Execute(sql, {});
    QCOMPARE(fresh->RowCount(), s->RowCount());
    for (int r = 0; r < fresh->RowCount(); ++r) {
        QCOMPARE(fresh->Value(r, col).toString(), value.toString());
        QCOMPARE(Rows(*fresh)[r], Rows(*s)[r]);  // the snapshot holds what the file holds
    }
}

QTEST_GUILESS_MAIN(TestEngineWriteBack)
#include "test_engine_writeback.moc"
