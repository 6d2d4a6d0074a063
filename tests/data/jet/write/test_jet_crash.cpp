// Crash safety of Jet writes: a child process posts in a loop (inserts with memos of every
// long-value form, and deletes) and is killed with SIGKILL at a random moment, many times over,
// on a table without indexes and on the register's items with its two indexes.
// After each kill the register must open (a journal left behind is rolled back first), hold
// every post the child acknowledged, at most the one it was busy with besides, and nothing
// else; its row count must agree with its rows, and jet-check must find its indexes and maps
// sound. The file after the first few rounds that left a journal (5; TALVORENT_CRASH_KEEP sets
// how many), and the last one, are kept for the independent checker. The rounds default to
// 30; set TALVORENT_CRASH_ROUNDS for more.
#include "data/jet/write/JetJournal.h"
#include "data/jet/format/JetTableScan.h"
#include "data/jet/write/JetWriteTransaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <set>
#include <thread>

using namespace tv;
using namespace std::chrono_literals;

namespace {

// Where a post's cells go: the table, its memo column, the column that holds the post's number
// (text), and a column of an index (or -1), which gets one of a few values.
struct Target {
    QString fixture, table;
    int memo, number, indexed;
};
const Target kTargets[] = {
    {QStringLiteral("access/fixedNumericTestV2003.mdb"), QStringLiteral("test"), 0, 1, -1},
    {QStringLiteral("jet4-small.mdb"), QStringLiteral("items"), 6, 2, 1},
};
constexpr int kFirstPost = 100000;  // above the numbers the fixtures hold

// The memo of post `n`: lengths from empty to a chain of several pages.
QByteArray MemoOf(int n) {
    int length = (n * 2741) % 12000;
    QString text = QString::number(n) + u':';
    while (text.size() < length) text += n % 2 ? QStringLiteral("жизнь ") : QStringLiteral("life ");
    return text.left(length).toUtf8();
}

// What post `n` does: every fourth deletes the row of post n - 2; the others insert row n.
bool DeletesOf(int n) { return n % 4 == 3; }

void Apply(std::set<int>& rows, int n) {
    if (DeletesOf(n)) rows.erase(n - 2);
    else rows.insert(n);
}

// One post.
void Post(const Target& t, const QString& path, int n) {
    JetWriteTransaction txn(path, 30000ms);
    JetTableWriter writer(txn, t.table);
    const JetTableDef& def = writer.Table();
    if (DeletesOf(n)) {
        JetReadBudget budget(txn.Database().File());
        JetRowCursor cursor(txn.Database().File(), def, budget);
        JetRowDecoder decoder(txn.Database().File(), def);
        while (cursor.Next()) {
            JetCell cell;
            decoder.DecodeColumn(decoder.ReadLayout(cursor.Row()), size_t(t.number), cell);
            if (cell.text == QByteArray::number(n - 2)) {
                uint32_t home = cursor.Key();
                writer.Delete(home, *writer.Read(home));
                break;
            }
        }
    } else {
        std::vector<JetCell> cells(def.columns.size());
        cells[size_t(t.memo)].null = false;
        cells[size_t(t.memo)].text = MemoOf(n);
        cells[size_t(t.number)].null = false;
        cells[size_t(t.number)].text = QByteArray::number(n);
        if (t.indexed >= 0) {
            cells[size_t(t.indexed)].null = false;
            cells[size_t(t.indexed)].text = "Ан-" + QByteArray::number(n % 5);
        }
        writer.Insert(cells);
    }
    txn.Commit();
}

// The child: posts from `first` on, acknowledging each on stdout once it has taken effect.
int Child(const Target& t, const QString& path, int first) {
    for (int n = first;; ++n) {
        Post(t, path, n);
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

// The numbers of the rows as a fresh reader finds them; checks each memo and the row count.
std::set<int> Stored(const Target& t, const QString& path) {
    JetDatabase db(path);
    JetTableDef def = db.Table(t.table);
    std::set<int> rows;
    int count = 0;
    db.ReadRows(def, [&](const std::vector<JetCell>& cells) {
        ++count;
        int n = cells[size_t(t.number)].text.toInt();
        if (n >= kFirstPost) {
            if (cells[size_t(t.memo)].text != MemoOf(n)) qFatal("the memo of post %d is wrong", n);
            rows.insert(n);
        }
    });
    if (uint32_t(count) != def.rowCount) qFatal("the table holds %d rows but counts %u", count, def.rowCount);
    return rows;
}

// jet-check's verdict on the file: its output and exit code.
QString JetCheck(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-check"), {path});
    tool.waitForFinished(-1);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed() + u' ' + QString::number(tool.exitCode());
}

void Keep(const QString& path, int target, const QString& what) {
    const QString kept =
        QStringLiteral(TALVORENT_JET_OUT "/test_jet_crash-killedWhilePosting-%1-%2.mdb").arg(target).arg(what);
    QDir().mkpath(QStringLiteral(TALVORENT_JET_OUT));
    QFile::remove(kept);
    if (!QFile::copy(path, kept)) qFatal("cannot keep %s", qPrintable(kept));
}

}  // namespace

class TestJetCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWhilePosting_data();
    void killedWhilePosting();
};

void TestJetCrash::killedWhilePosting_data() {
    QTest::addColumn<int>("target");
    QTest::newRow("without indexes") << 0;
    QTest::newRow("with indexes") << 1;
}

void TestJetCrash::killedWhilePosting() {
    QFETCH(int, target);
    const Target& t = kTargets[target];
    QTemporaryDir dir;
    const QString path = dir.path() + "/crash.mdb";
    QVERIFY(QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/") + t.fixture, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const int rounds = qEnvironmentVariableIntValue("TALVORENT_CRASH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TALVORENT_CRASH_ROUNDS")
                           : 30;
    QRandomGenerator random(20261224);
    std::set<int> expected = Stored(t, path);
    int posts = 0, journals = 0, inFlightDone = 0;
    const int kept =
        qEnvironmentVariableIntValue("TALVORENT_CRASH_KEEP") > 0 ? qEnvironmentVariableIntValue("TALVORENT_CRASH_KEEP") : 5;
    for (int round = 0; round < rounds; ++round) {
        const int first = kFirstPost + round * 10000;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--posting-child"), QString::number(target), path, QString::number(first)});
        QVERIFY(child.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random.bounded(400)));
        child.kill();  // SIGKILL
        QVERIFY(child.waitForFinished());
        int last = first - 1;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) last = line.toInt();
        for (int n = first; n <= last; ++n) Apply(expected, n);
        posts += last - first + 1;
        const bool journal = JetJournalExists(path);
        journals += journal;
        JetRecoverRegister(path, 1000ms);
        std::set<int> stored = Stored(t, path);
        std::set<int> withNext = expected;
        Apply(withNext, last + 1);
        QVERIFY2(stored == expected || stored == withNext, qPrintable(QStringLiteral("round %1").arg(round)));
        inFlightDone += stored != expected;
        expected = stored;
        QCOMPARE(JetCheck(path), QStringLiteral("ok 0"));
        if (journal && journals <= kept) Keep(path, target, QStringLiteral("journal%1").arg(journals));
    }
    qInfo("%d rounds, %d acknowledged posts, %d journals rolled back or discarded, %d posts in flight had taken effect",
          rounds, posts, journals, inFlightDone);
    Keep(path, target, QStringLiteral("last"));
}

int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--posting-child")
        return Child(kTargets[std::atoi(argv[2]) ? 1 : 0], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    QCoreApplication app(argc, argv);
    TestJetCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_jet_crash.moc"
