// Editing an Access 97 (Jet 3) register through the engine, on the test's own register (a
// table without indexes):
//   editsReadBack: updates (long rows with their jump tables, memos on long-value pages and
//     back inline, rows that move), inserts past the table's pages and deletes; after each
//     kind of edit a fresh connection reads every row as expected, and at the end jet-check,
//     and mdb-export row by row, agree; the file goes to jet-out/ for jet-verify;
//   characterOutsideCodePage: text the register's code page cannot hold is refused, naming
//     the column, the character and the code page, and the file is left byte for byte;
//   indexedTablesRewritten: on the Access 97 files of the fixtures, every row of a table with
//     indexes (text keys in the general sort order, numbers, several columns, unique ones) is
//     deleted and inserted again: the rows read back, jet-check finds the file sound, and
//     every index holds the same keys as Access wrote for them (its general sort order's
//     codes). jet-verify, which reports "wrong key" for rows of four tables of the unmodified
//     testIndexCodesV1997.mdb (the same after the rewrite), checks the copy of testV1997 in
//     jet-out/;
//   indexTreeGrowsAndShrinks: hundreds of rows inserted into an indexed Access 97 table split
//     its 2 KB index pages into a tree, and deleting most of them again empties pages; the
//     rows read back and jet-check and jet-verify find the file sound.
#include "data/engine/Engine.h"
#include "data/jet/format/JetCatalog.h"
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/index/JetIndexPage.h"
#include "data/jet/index/test_jet_index_fixtures.h"
#include "data/jet/sql/JetEngine.h"
#include "support/Jet3Register.h"
#include "support/JetCheckTool.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>

using namespace tv;
using namespace tv::indextest;
using namespace tv::jet3test;
using namespace tv::test;

namespace {

// Columns of SELECT * FROM items.
constexpr int kId = 0, kReg = 2, kHistory = 4, kComment = 6, kSeats = 8;

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Jet3Item Item(int64_t i) {
    Jet3Item it;
    it.id = int32_t(i + 1);
    it.producer = i % 2 ? QStringLiteral("Ан-2") : QStringLiteral("Як-12");
    it.reg = QStringLiteral("СССР-%1").arg(i);
    it.regHistory = QStringLiteral("СССР-%1, RA-%1").arg(i);
    if (i % 3) it.comment = QStringLiteral("борт №%1").arg(i);
    if (i % 7 == 0) it.regHistory = it.regHistory.repeated(9).left(255);  // rows with jump tables
    it.built = 30000.5;
    it.seats = int32_t(i);
    return it;
}

// id → (reg_history, comment; a null QString for NULL), as the register should hold it.
using Expected = std::map<int, std::pair<QString, QString>>;

QString Text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Every row of items read through a fresh connection.
Expected ReadAll(const QString& path) {
    auto jet = OpenJetDatabase(path, 30);
    auto s = jet->Execute(QStringLiteral("SELECT * FROM items"), {});
    Expected rows;
    for (int r = 0; r < s->RowCount(); ++r)
        rows[s->Value(r, kId).toInt()] = {Text(s->Value(r, kHistory)), Text(s->Value(r, kComment))};
    return rows;
}

// The same read by mdb-export.
Expected MdbExport(const QString& path) {
    QProcess mdb;
    mdb.start(QStringLiteral("mdb-export"),
              {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"), QStringLiteral("\x1f"),
               QStringLiteral("-R"), QStringLiteral("\x1e"), path, QStringLiteral("items")});
    mdb.waitForFinished(120000);
    Expected rows;
    for (const QString& line : QString::fromUtf8(mdb.readAllStandardOutput()).split(u'\x1e', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\x1f');
        const QString comment = f.value(kComment);
        rows[f.value(kId).toInt()] = {f.value(kHistory), comment.isEmpty() ? QString() : comment};
    }
    return rows;
}

// The snapshot row of item `id`.
int RowOf(Snapshot& s, int id) {
    for (int r = 0; r < s.RowCount(); ++r)
        if (s.Value(r, kId).toInt() == id) return r;
    return -1;
}

QString Refusal(const std::function<void()>& write) {
    try {
        write();
    } catch (const EEngineError& e) {
        return e.Message();
    }
    return QStringLiteral("no refusal");
}

}  // namespace

class TestJet3Write : public QObject {
    Q_OBJECT

private slots:
    void editsReadBack();
    void characterOutsideCodePage_data();
    void characterOutsideCodePage();
    void indexedTablesRewritten_data();
    void indexedTablesRewritten();
    void indexTreeGrowsAndShrinks();
};

void TestJet3Write::editsReadBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    const int rows = 300;
    WriteJet3Register(path, rows, Item);
    Expected want;
    for (int i = 0; i < rows; ++i) want[i + 1] = {Item(i).regHistory, Item(i).comment};
    QCOMPARE(ReadAll(path), want);

    const auto history = [](int id) { return QStringLiteral("СССР-Ё%1; ").arg(id).repeated(40).left(255); };
    const QString memo = QStringLiteral("Лётная книжка, запись %1. ").repeated(300);  // pages of a long value
    const QString midMemo = QStringLiteral("ремонт ").repeated(60);                   // one long-value row
    {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(QStringLiteral("SELECT * FROM items"), {});
        for (int id : {1, 2, 50, 100, 299}) {
            jet->UpdateRow(*s, RowOf(*s, id), {{kHistory, history(id)}, {kComment, memo.arg(id)}});
            want[id] = {history(id), memo.arg(id)};
        }
        jet->UpdateRow(*s, RowOf(*s, 3), {{kComment, midMemo}});
        want[3].second = midMemo;
        jet->UpdateRow(*s, RowOf(*s, 7), {{kComment, QVariant()}, {kHistory, QStringLiteral("RA-7")}});
        want[7] = {QStringLiteral("RA-7"), QString()};
    }
    QCOMPARE(ReadAll(path), want);
    {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(QStringLiteral("SELECT * FROM items"), {});
        // The long memo made short again (its pages freed), a row brought back to its size.
        jet->UpdateRow(*s, RowOf(*s, 50), {{kComment, QStringLiteral("списан")}, {kHistory, QStringLiteral("СССР-49")}});
        want[50] = {QStringLiteral("СССР-49"), QStringLiteral("списан")};
        for (int i = 0; i < 150; ++i) {
            const int id = 1000 + i;
            const QString comment = i % 10 ? QStringLiteral("новый %1").arg(i) : memo.arg(id);
            jet->InsertRow(*s, s->RowCount(),
                           {{kId, id},
                            {kReg, QStringLiteral("RA-%1").arg(id)},
                            {kHistory, history(id).left(i + 1)},
                            {kComment, comment},
                            {kSeats, i}});
            want[id] = {history(id).left(i + 1), comment};
        }
    }
    QCOMPARE(ReadAll(path), want);
    {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(QStringLiteral("SELECT * FROM items"), {});
        for (int id : {2, 3, 4, 10, 11, 299, 1000, 1010, 1149}) {
            jet->DeleteRow(*s, RowOf(*s, id));
            want.erase(id);
        }
    }
    QCOMPARE(ReadAll(path), want);
    QFile::remove(QStringLiteral(TALVORENT_JET_OUT "/test_jet3_write-edited.mdb"));
    QVERIFY(QFile::copy(path, QStringLiteral(TALVORENT_JET_OUT "/test_jet3_write-edited.mdb")));
    QCOMPARE(JetCheckVerdict(path), QStringLiteral("ok\n0"));
    QCOMPARE(MdbExport(path), want);
}

void TestJet3Write::characterOutsideCodePage_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("character");
    QTest::newRow("Polish, in text") << kReg << QStringLiteral("SP-Łódź") << QStringLiteral("'Ł' (U+0141)");
    QTest::newRow("Chinese, in a memo") << kComment << QStringLiteral("运-5") << QStringLiteral("'运' (U+8fd0)");
}

void TestJet3Write::characterOutsideCodePage() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, character);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    WriteJet3Register(path, 20, Item);
    const QByteArray before = ReadBytes(path);
    auto jet = OpenJetDatabase(path, 30);
    auto s = jet->Execute(QStringLiteral("SELECT * FROM items"), {});
    const QString why = Refusal([&] { jet->UpdateRow(*s, 0, {{column, text}}); });
    QVERIFY2(why.contains(character) && why.contains(QStringLiteral("code page 1251")), qPrintable(why));
    QVERIFY2(why.contains(column == kReg ? QStringLiteral("'reg'") : QStringLiteral("'comment'")), qPrintable(why));
    QVERIFY(Refusal([&] { jet->InsertRow(*s, 0, {{kId, 77}, {column, text}}); }).contains(character));
    QCOMPARE(s->RowCount(), 20);
    QCOMPARE(ReadBytes(path), before);
}

void TestJet3Write::indexedTablesRewritten_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("verifiable");  // jet-verify finds the unmodified file sound
    QTest::newRow("testV1997 Table1") << "testV1997.mdb"
                                      << "Table1" << true;
    QTest::newRow("testIndexCodesV1997 Table1") << "testIndexCodesV1997.mdb"
                                                << "Table1" << false;
    QTest::newRow("testIndexCodesV1997 Table10") << "testIndexCodesV1997.mdb"
                                                 << "Table10" << false;
}

void TestJet3Write::indexedTablesRewritten() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(bool, verifiable);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/access97/") + file, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString select = QStringLiteral("SELECT * FROM [%1]").arg(table);
    const auto contents = [&] {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(select, {});
        QStringList rows;
        for (int r = 0; r < s->RowCount(); ++r) {
            QStringList cells;
            for (size_t c = 0; c < s->Columns().size(); ++c)
                if (s->Columns()[c].kind != FieldKind::AutoInc) cells << s->Value(r, int(c)).toString();
            rows << cells.join(u'|');
        }
        rows.sort();
        return rows;
    };
    // Index name → its keys, in hex, sorted (row pointers change when rows are inserted again).
    const auto keys = [&] {
        JetFile jet(path);
        std::map<QString, QStringList> out;
        for (const JetIndexDef& index : JetReadIndexes(jet, JetReadTableDef(jet, TablePage(jet, table)))) {
            QStringList& list = out[index.name];
            JetIndexWalk(JetIndexPagesOf(jet), index.firstPage,
                         [&](const JetIndexEntry& e) { list << QString::fromLatin1(e.key.toHex()); });
            list.sort();
        }
        return out;
    };
    const QStringList before = contents();
    const auto keysBefore = keys();
    QVERIFY(!before.isEmpty() && !keysBefore.empty());
    {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(select, {});
        const int rows = s->RowCount();
        for (int n = 0; n < rows; ++n) {
            std::vector<CellChange> values;
            for (size_t c = 0; c < s->Columns().size(); ++c)
                if (s->Columns()[c].kind != FieldKind::AutoInc) values.push_back({int(c), s->Value(0, int(c))});
            jet->DeleteRow(*s, 0);
            jet->InsertRow(*s, s->RowCount(), values);
        }
    }
    QCOMPARE(contents(), before);
    QCOMPARE(keys(), keysBefore);
    QCOMPARE(JetCheckVerdict(path), QStringLiteral("ok\n0"));
    if (verifiable) {
        const QString kept = QStringLiteral(TALVORENT_JET_OUT "/test_jet3_write-%1-%2").arg(table, file);
        QFile::remove(kept);
        QVERIFY(QFile::copy(path, kept));
    }
}

void TestJet3Write::indexTreeGrowsAndShrinks() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("testV1997.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/access97/testV1997.mdb"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString select = QStringLiteral("SELECT A, B, E FROM Table1");
    const auto rows = [&] {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(select, {});
        QStringList out;
        for (int r = 0; r < s->RowCount(); ++r)
            out << s->Value(r, 0).toString() + u'|' + s->Value(r, 1).toString() + u'|' + s->Value(r, 2).toString();
        out.sort();
        return out;
    };
    QStringList want = rows();
    const int added = 700;
    // ASCII keys: jet-verify reports as wrong the keys Access 97 itself writes for letters
    // such as Ä (rows "AAÄAA" of testIndexCodesV1997 Table1, whose keys the test above writes
    // again byte for byte).
    const auto a = [](int i) { return QStringLiteral("%1 Arger-%2").arg(QChar(u'a' + i % 26)).arg((i * 7919) % 100003); };
    const auto b = [](int i) { return QStringLiteral("Zeile %1 ").arg(i).repeated(8).left(100); };
    {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(select, {});
        for (int i = 0; i < added; ++i) {
            jet->InsertRow(*s, s->RowCount(), {{0, a(i)}, {1, b(i)}, {2, i}});
            want << a(i) + u'|' + b(i) + u'|' + QString::number(i);
        }
    }
    want.sort();
    QCOMPARE(rows(), want);
    QCOMPARE(JetCheckVerdict(path), QStringLiteral("ok\n0"));
    {
        auto jet = OpenJetDatabase(path, 30);
        auto s = jet->Execute(select, {});
        for (int r = s->RowCount(); r-- > 0;) {
            const int i = s->Value(r, 2).toInt();
            if (s->Value(r, 1).toString().startsWith(QLatin1String("Zeile")) && i % 10 != 3) {
                want.removeOne(s->Value(r, 0).toString() + u'|' + s->Value(r, 1).toString() + u'|' + QString::number(i));
                jet->DeleteRow(*s, r);
            }
        }
    }
    QCOMPARE(rows(), want);
    const QString kept = QStringLiteral(TALVORENT_JET_OUT "/test_jet3_write-index-tree.mdb");
    QFile::remove(kept);
    QVERIFY(QFile::copy(path, kept));
    QCOMPARE(JetCheckVerdict(path), QStringLiteral("ok\n0"));
}

QTEST_GUILESS_MAIN(TestJet3Write)
#include "test_jet3_write.moc"
