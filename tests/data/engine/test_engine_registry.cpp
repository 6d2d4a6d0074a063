// The engine registry: a file goes to the first engine that recognizes its first bytes, with
// the time-outs it was opened with; start-up and release reach every engine, release in
// reverse order; the built-in engines stay in the registry beside one added.
#include "data/engine/Engine.h"
#include "support/FakeEngine.h"
#include "support/RegisterFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;

namespace {

QStringList trace;
bool startUpSucceeds = true;

bool IsTestFile(const QByteArray& head) { return head.startsWith("TALVORENT TEST ENGINE"); }

std::unique_ptr<EngineConnection> OpenTestFile(const QString& path, const QByteArray& head, const EngineTimeouts& t) {
    trace << u"open %1 %2 %3 %4"_qs.arg(QFileInfo(path).fileName(), QString::fromLatin1(head.mid(22, 3)))
                 .arg(t.commandSeconds)
                 .arg(t.connectionSeconds);
    auto engine = std::make_unique<tv::test::FakeEngine>();
    tv::test::FillItems(*engine);
    return engine;
}

bool StartUp() {
    trace << u"start"_qs;
    return startUpSucceeds;
}

void Release() { trace << u"release"_qs; }

const EngineEntry kTestEngine{"test", IsTestFile, OpenTestFile, StartUp, Release};

}  // namespace

class TestEngineRegistry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { RegisterEngine(kTestEngine); }
    void init() { trace.clear(); }
    void fileGoesToTheEngineThatRecognizesIt();
    void builtInEnginesStay();
    void startUpAndRelease();
};

void TestEngineRegistry::fileGoesToTheEngineThatRecognizesIt() {
    QTemporaryDir dir;
    QFile f(dir.filePath(u"own.mdb"_qs));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("TALVORENT TEST ENGINE v42 and more");
    f.close();
    RegisterEngine(kTestEngine);  // a second registration changes nothing
    auto db = OpenDatabase(f.fileName(), 7, 3);
    QCOMPARE(db->Execute(u"select * from items"_qs, {})->RowCount(), 3);
    QCOMPARE(trace, QStringList{u"open own.mdb v42 7 3"_qs});
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("TALVORENT TEST");  // too short to be recognized
    f.close();
    QCOMPARE(tv::test::ErrorOf([&] { OpenDatabase(f.fileName()); }),
             u"Unrecognized database format '%1'"_qs.arg(f.fileName()));
}

void TestEngineRegistry::builtInEnginesStay() {
    QTemporaryDir dir;
    const QString path = tv::test::MakeRegister(dir.path(), {{u"Ан-2"_qs}});
    QCOMPARE(OpenDatabase(path)->Execute(u"select producer from items"_qs, {})->Value(0, 0), QVariant(u"Ан-2"_qs));
    QVERIFY(OpenDatabase(QStringLiteral(TALVORENT_FIXTURES_DIR "/jet4-small.mdb"))
                ->Execute(u"select * from items"_qs, {})
                ->RowCount() > 0);
    QVERIFY(trace.isEmpty());
}

void TestEngineRegistry::startUpAndRelease() {
    QVERIFY(InitializeEngines());
    startUpSucceeds = false;
    QVERIFY(!InitializeEngines());
    startUpSucceeds = true;
    FinalizeEngines();
    QCOMPARE(trace, (QStringList{u"start"_qs, u"start"_qs, u"release"_qs}));
    QVERIFY(InitializeEngines());  // the built-in engines start again after their release
}

QTEST_GUILESS_MAIN(TestEngineRegistry)
#include "test_engine_registry.moc"
