// What lies beside a Jet register at its journal path, and where the journal goes:
//   - a journal that was not written for the register as it is (another register's, a stale
//     one beside a newer copy, one of the earlier format that named no register) is never
//     applied: the register reads as it is, a write is refused naming both files, and the
//     journal stays as it was;
//   - a symbolic link (to a journal, or dangling), a directory or a pipe at the journal path,
//     and a journal that cannot be read, stop reads and writes with a message naming it, and
//     are left where they are (nothing is created where a dangling link points);
//   - through a symbolic link to the register, the journal goes beside the file itself, and a
//     journal left there is rolled back when the register is opened through the link.
#include "data/engine/Engine.h"
#include "data/jet/write/JetJournal.h"
#include "support/CrashPosts.h"
#include "support/ErrorOf.h"
#include "support/IoReplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tv;
using namespace tv::test;

namespace {

const QString kCount = QStringLiteral("select count(*) from items");

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString CopyOf(const QString& fixture, const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).canonicalPath() + u'/' + name;
    QFile::remove(path);
    QFile::copy(QStringLiteral(TALVORENT_FIXTURES_DIR "/") + fixture, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Leaves the register at `path` as a writer that stopped half-way through a write of pages 3
// and 6 (and two pages more at its end) would: a finished journal beside it, the pages changed.
void HalfWrite(const QString& path) {
    const QByteArray original = ReadBytes(path);
    JetPageImages old;
    std::map<uint32_t, QByteArray> next;
    for (uint32_t p : {3u, 6u}) {
        old.emplace_back(p, original.mid(qsizetype(p) * 4096, 4096));
        next[p] = QByteArray(4096, 'x');
    }
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    JetWriteJournal(path, fd, original.size(), original.size() + 8192, old, next, 4096);
    for (const auto& [p, page] : next) ::pwrite(fd, page.constData(), 4096, off_t(p) * 4096);
    ::pwrite(fd, QByteArray(8192, 'y').constData(), 8192, off_t(original.size()));
    ::close(fd);
}

// The 64-bit FNV-1a hash the journal's checksums use.
uint64_t Fnv1a(const QByteArray& b) {
    uint64_t h = 14695981039346656037ull;
    for (char c : b) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

void Append(QByteArray& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

// A finished journal of the first format (which named no register) saving page 3.
QByteArray FirstFormatJournal(qint64 oldSize) {
    QByteArray j("TVJETJNL", 8);
    Append(j, 1, 4);
    Append(j, 4096, 4);
    Append(j, uint64_t(oldSize), 8);
    Append(j, 1, 4);
    Append(j, 3, 4);
    j.append(QByteArray(4096, 'z'));
    j.append("TVJETEND", 8);
    Append(j, Fnv1a(j), 8);
    return j;
}

// Tries a post of a row through the engine; returns its error ("no exception" when it worked).
QString PostError(const QString& path) {
    return ErrorOf<EEngineError>([&] {
        auto db = OpenDatabase(path);
        auto s = db->Execute(QStringLiteral("select * from items where reg = ?"), {{{}, QStringLiteral("none")}});
        db->InsertRow(*s, 0, {{2, QStringLiteral("999999")}});
    });
}

}  // namespace

class TestJetJournalPaths : public QObject {
    Q_OBJECT

private slots:
    void foreignJournal_data();
    void foreignJournal();
    void journalPathNotAJournal_data();
    void journalPathNotAJournal();
    void unreadableJournal();
    void symlinkedRegister();

private:
    QTemporaryDir dir_;
};

void TestJetJournalPaths::foreignJournal_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("another register's") << "other";
    QTest::newRow("stale, beside a newer copy") << "stale";
    QTest::newRow("of the first format") << "first";
}

void TestJetJournalPaths::foreignJournal() {
    QFETCH(QString, kind);
    const QString folder = dir_.path() + u'/' + kind;
    const QString path = CopyOf(QStringLiteral("jet4-small.mdb"), folder, QStringLiteral("merovane.mdb"));
    const QString journal = JetJournalPath(path);
    if (kind == u"other") {
        const QString other = CopyOf(QStringLiteral("access/fixedNumericTestV2003.mdb"), folder + "/other", "other.mdb");
        HalfWrite(other);
        QVERIFY(QFile::rename(JetJournalPath(other), journal));
    } else if (kind == u"stale") {
        // The journal of a write to an older copy, beside the register after a later post.
        const QString older = CopyOf(QStringLiteral("jet4-small.mdb"), folder + "/older", "merovane.mdb");
        HalfWrite(older);
        QCOMPARE(RunCrashPosts(path, kFirstCrashPost, 1, QProcessEnvironment::systemEnvironment()).value(0),
                 QStringLiteral("ok %1").arg(kFirstCrashPost));
        QVERIFY(QFile::rename(JetJournalPath(older), journal));
    } else {
        QVERIFY(WriteBytes(journal, FirstFormatJournal(QFileInfo(path).size())));
    }
    const QByteArray before = ReadBytes(path), journalBefore = ReadBytes(journal);
    auto db = OpenDatabase(path);
    QVERIFY(db->Execute(kCount, {})->Value(0, 0).toInt() >= 60);
    const QString error = PostError(path);
    QVERIFY2(error.startsWith(QLatin1String(kJetReadOnlyMessage)) && error.contains(path) && error.contains(journal) &&
                 error.contains(QLatin1String("remove it")),
             qPrintable(error));
    QVERIFY(ReadBytes(path) == before);
    QVERIFY(ReadBytes(journal) == journalBefore);
}

void TestJetJournalPaths::journalPathNotAJournal_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("link to a journal") << "link" << "a symbolic link";
    QTest::newRow("dangling link") << "dangling" << "a symbolic link";
    QTest::newRow("directory") << "directory" << "a directory";
    QTest::newRow("pipe") << "pipe" << "not a regular file";
}

void TestJetJournalPaths::journalPathNotAJournal() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString folder = dir_.path() + u'/' + kind;
    const QString path = CopyOf(QStringLiteral("jet4-small.mdb"), folder, QStringLiteral("merovane.mdb"));
    const QString journal = JetJournalPath(path), elsewhere = dir_.path() + u'/' + kind + QStringLiteral("-target");
    QFile::remove(elsewhere);
    const QByteArray original = ReadBytes(path);
    if (kind == u"link") {
        HalfWrite(path);
        QVERIFY(QFile::rename(journal, elsewhere));
        QVERIFY(QFile::link(elsewhere, journal));
    } else if (kind == u"dangling") {
        QVERIFY(QFile::link(elsewhere, journal));
    } else if (kind == u"directory") {
        QVERIFY(QDir().mkdir(journal));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
    }
    const QByteArray before = ReadBytes(path);
    const QString readError = ErrorOf<EEngineError>([&] { OpenDatabase(path)->Execute(kCount, {}); });
    QVERIFY2(readError.contains(journal) && readError.contains(said), qPrintable(readError));
    const QString writeError = PostError(path);
    QVERIFY2(writeError.contains(journal) && writeError.contains(said), qPrintable(writeError));
    QVERIFY(ReadBytes(path) == before);
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(journal).constData(), &st), 0);
    QCOMPARE(QFileInfo(journal).isSymLink(), kind == u"link" || kind == u"dangling");
    QCOMPARE(QFileInfo::exists(elsewhere), kind == u"link");
    if (kind == u"link") {
        // Once the journal is put back in place of the link, it is rolled back.
        QVERIFY(QFile::remove(journal) && QFile::rename(elsewhere, journal));
        QVERIFY(OpenDatabase(path)->Execute(kCount, {})->Value(0, 0).toInt() == 60);
        QVERIFY(ReadBytes(path) == original);
        QVERIFY(!JetJournalExists(path));
    }
}

// A journal of mode 000 here; in a child under the I/O shim, one whose opening is refused
// as a file of another owner's would be, which holds for root too.
void TestJetJournalPaths::unreadableJournal() {
    const QString path = CopyOf(QStringLiteral("jet4-small.mdb"), dir_.path() + "/unreadable", "merovane.mdb");
    HalfWrite(path);
    const QString journal = JetJournalPath(path);
    const QByteArray half = ReadBytes(path);
    QProcessEnvironment env = IoShimEnvironment(QFileInfo(path).absolutePath(), {});
    env.insert(QStringLiteral("TALVORENT_IOSHIM_DENY"), QFileInfo(journal).fileName());
    const QStringList denied = RunCrashPosts(path, kFirstCrashPost, 1, env);
    QVERIFY2(denied.size() == 1 && denied[0].contains(journal) && denied[0].contains(QLatin1String("cannot be read")),
             qPrintable(denied.join(u'|')));
    QVERIFY(ReadBytes(path) == half);
    QVERIFY(JetJournalExists(path));
    if (::geteuid() == 0) QSKIP("root reads a file of mode 000");
    QVERIFY(QFile::setPermissions(journal, {}));
    const QByteArray before = ReadBytes(path);
    const QString readError = ErrorOf<EEngineError>([&] { OpenDatabase(path)->Execute(kCount, {}); });
    QVERIFY2(readError.contains(journal) && readError.contains(QLatin1String("cannot be read")), qPrintable(readError));
    const QString writeError = PostError(path);
    QVERIFY2(writeError.contains(journal) && writeError.contains(QLatin1String("cannot be read")),
             qPrintable(writeError));
    QVERIFY(ReadBytes(path) == before);
    QVERIFY(JetJournalExists(path));
    QVERIFY(QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(OpenDatabase(path)->Execute(kCount, {})->Value(0, 0).toInt(), 60);
    QVERIFY(!JetJournalExists(path));
}

// The link's folder holds a directory where the journal beside the link would go: a writer
// that put its journal there would fail.
void TestJetJournalPaths::symlinkedRegister() {
    const QString real = CopyOf(QStringLiteral("jet4-small.mdb"), dir_.path() + "/real-file", "merovane.mdb");
    const QString linkFolder = dir_.path() + QStringLiteral("/via-link");
    QDir().mkpath(linkFolder);
    const QString link = linkFolder + QStringLiteral("/merovane.mdb");
    QVERIFY2(QFile::link(real, link), qPrintable(real + " " + link));
    QVERIFY(QDir().mkdir(link + QStringLiteral("-journal")));
    const QByteArray original = ReadBytes(real);
    HalfWrite(real);
    QCOMPARE(OpenDatabase(link)->Execute(kCount, {})->Value(0, 0).toInt(), 60);
    QVERIFY(ReadBytes(real) == original);
    QVERIFY(!JetJournalExists(real));
    const QStringList posted = RunCrashPosts(link, kFirstCrashPost, 4, QProcessEnvironment::systemEnvironment());
    QCOMPARE(posted.size(), 4);
    QVERIFY2(posted.last() == QStringLiteral("ok %1").arg(kFirstCrashPost + 3), qPrintable(posted.join(u'|')));
    QCOMPARE(QDir(linkFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"merovane.mdb", "merovane.mdb-journal"}));
    QVERIFY(QFileInfo(link + QStringLiteral("-journal")).isDir());
    QVERIFY(!JetJournalExists(real));
}

int main(int argc, char** argv) {
    int code = 0;
    if (IsCrashPostsChild(argc, argv, code)) return code;
    QCoreApplication app(argc, argv);
    TestJetJournalPaths test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_jet_journal_paths.moc"
