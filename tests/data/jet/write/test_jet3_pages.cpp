// The write transaction, its store and its journal on an Access 97 (Jet 3) file, whose pages
// are 2048 bytes:
//   - a commit writes whole 2048-byte pages: a page allocated and freed again grows the file
//     by one such page, marked free in the global map, and the file stays sound;
//   - a journal of 2048-byte pages left by a write that stopped half-way is rolled back byte
//     for byte when the register is next recovered; one naming a page size no Jet file has is
//     not applied, and the register is left as it is.
#include "data/jet/format/JetDatabase.h"
#include "data/jet/format/JetUsageMap.h"
#include "data/jet/write/JetJournal.h"
#include "data/jet/write/JetWriteStore.h"
#include "data/jet/write/JetWriteTransaction.h"
#include "support/Jet3Register.h"
#include "support/JetCheckTool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace tv;
using namespace tv::jet3test;
using namespace tv::test;

namespace {

constexpr int kJet3Page = 2048;

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small Access 97 register in `dir`.
QString Register(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("merovane.mdb"));
    WriteJet3Register(path, 40, [](int64_t i) {
        Jet3Item it;
        it.id = int32_t(i + 1);
        it.producer = QStringLiteral("Ан-2");
        it.reg = QStringLiteral("СССР-%1").arg(i);
        it.built = 30000;
        return it;
    });
    return path;
}

void Keep(const QString& path, const QString& what) {
    const QString kept = QStringLiteral(TALVORENT_JET_OUT "/test_jet3_pages-%1.mdb").arg(what);
    QFile::remove(kept);
    QFile::copy(path, kept);
}

}  // namespace

class TestJet3Pages : public QObject {
    Q_OBJECT

private slots:
    void commitWritesFilePages();
    void halfWriteIsRolledBack_data();
    void halfWriteIsRolledBack();
};

void TestJet3Pages::commitWritesFilePages() {
    QTemporaryDir dir;
    const QString path = Register(dir);
    const QByteArray before = ReadBytes(path);
    uint32_t page = 0;
    {
        JetWriteTransaction txn(path, std::chrono::milliseconds(1000), nullptr);
        QCOMPARE(txn.Store().PageSize(), kJet3Page);
        QCOMPARE(txn.Store().PageCount(), uint32_t(before.size() / kJet3Page));
        page = txn.Store().AllocatePage();
        QCOMPARE(txn.Store().ReadPage(page), QByteArray(kJet3Page, '\0'));
        txn.Store().FreePage(page);
        txn.Commit();
    }
    const QByteArray after = ReadBytes(path);
    QCOMPARE(after.size(), before.size() + kJet3Page);
    QCOMPARE(page, uint32_t(before.size() / kJet3Page));
    QCOMPARE(after.left(before.size()).mid(2 * kJet3Page), before.mid(2 * kJet3Page));  // only the map page changed
    QVERIFY(!QFile::exists(JetJournalPath(path)));
    JetDatabase db(path);
    const std::vector<uint32_t> free = JetReadFreePages(db.File());
    QVERIFY(std::find(free.begin(), free.end(), page) != free.end());
    QCOMPARE(int(db.Table(QStringLiteral("items")).rowCount), 40);
    Keep(path, QStringLiteral("grown"));
    QCOMPARE(JetCheckVerdict(path), QStringLiteral("ok\n0"));
}

void TestJet3Pages::halfWriteIsRolledBack_data() {
    QTest::addColumn<uint32_t>("pageSize");
    QTest::addColumn<bool>("applied");
    QTest::newRow("the file's pages") << uint32_t(kJet3Page) << true;
    QTest::newRow("a size no Jet file has") << uint32_t(1024) << false;
}

void TestJet3Pages::halfWriteIsRolledBack() {
    QFETCH(uint32_t, pageSize);
    QFETCH(bool, applied);
    QTemporaryDir dir;
    const QString path = Register(dir);
    const QByteArray original = ReadBytes(path);
    // A finished journal saving pages 3 and 5, then those pages and two new ones half-written.
    JetPageImages old;
    std::map<uint32_t, QByteArray> next;
    for (uint32_t p : {3u, 5u}) {
        old.emplace_back(p, original.mid(qsizetype(p) * kJet3Page, kJet3Page));
        next[p] = QByteArray(kJet3Page, 'x');
    }
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    JetWriteJournal(path, fd, original.size(), original.size() + 2 * kJet3Page, old, next, kJet3Page);
    for (const auto& [p, page] : next) QVERIFY(::pwrite(fd, page.constData(), kJet3Page, off_t(p) * kJet3Page) == kJet3Page);
    QVERIFY(::pwrite(fd, QByteArray(2 * kJet3Page, 'y').constData(), 2 * kJet3Page, off_t(original.size())) > 0);
    ::close(fd);
    if (pageSize != uint32_t(kJet3Page)) {
        // The same journal, claiming pages of another size (its header's checksum made anew
        // would not help: the size itself is refused).
        QFile j(JetJournalPath(path));
        QVERIFY(j.open(QIODevice::ReadWrite));
        QByteArray bytes = j.readAll();
        for (int i = 0; i < 4; ++i) bytes[12 + i] = char((pageSize >> (8 * i)) & 0xFF);
        QVERIFY(j.seek(0) && j.write(bytes) == bytes.size());
    }
    const QByteArray halfWritten = ReadBytes(path);
    JetRecoverRegister(path, std::chrono::milliseconds(1000));
    if (applied) {
        QCOMPARE(ReadBytes(path), original);
        QVERIFY(!QFile::exists(JetJournalPath(path)));
        QCOMPARE(JetCheckVerdict(path), QStringLiteral("ok\n0"));
    } else {
        QCOMPARE(ReadBytes(path), halfWritten);
        QVERIFY(QFile::exists(JetJournalPath(path)));
    }
}

QTEST_GUILESS_MAIN(TestJet3Pages)
#include "test_jet3_pages.moc"
