// Register links: which files are links, the refusal of a password others may read, and the
// connection failures, each saying which and naming host and database, never the password.
#include "data/engine/Engine.h"
#include "data/pg/support/PgRegister.h"
#include "support/ErrorOf.h"
#include "support/FormCommands.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::test;

namespace {

const QString kSecret = u"s3cret-Pw"_qs;

// The link's text with "DB" as the test database's name, "HOST" its socket folder, "USER" its role.
QString Expand(QString text, const QString& db) {
    return text.replace(u"DB"_qs, db)
        .replace(u"HOST"_qs, qEnvironmentVariable("TALVORENT_PG_HOST"))
        .replace(u"PORT"_qs, qEnvironmentVariable("TALVORENT_PG_PORT"))
        .replace(u"USER"_qs, qEnvironmentVariable("TALVORENT_PG_USER"));
}

}  // namespace

class TestPgLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void links_data();
    void links();

private:
    std::unique_ptr<PgTestDatabase> db_, empty_;
};

void TestPgLink::initTestCase() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    db_ = std::make_unique<PgTestDatabase>(u"link"_qs);
    QVERIFY2(db_->Error().isEmpty(), qPrintable(db_->Error()));
    QCOMPARE(LoadPgItems(*db_, {{u"Ан-2"_qs, u"СССР-1"_qs}}), QString());
    empty_ = std::make_unique<PgTestDatabase>(u"link_empty"_qs);
    QVERIFY2(empty_->Error().isEmpty(), qPrintable(empty_->Error()));
}

void TestPgLink::links_data() {
    QTest::addColumn<QString>("text");  // the link's first line (see Expand)
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("emptyDatabase");
    QTest::addColumn<QStringList>("error");  // what the error says; empty: the model list is read
    const QString uri = u"postgresql://USER@/DB?host=HOST&port=PORT"_qs;
    const QString withPassword = u"postgresql://USER:"_qs + kSecret + u"@/DB?host=HOST&port=PORT"_qs;
    const QStringList refused{u"holds a password"_qs, u"chmod 600"_qs, u"~/.pgpass"_qs};
    QTest::newRow("uri") << uri << 0644 << false << QStringList{};
    QTest::newRow("postgres scheme") << u"postgres://USER@/DB?host=HOST&port=PORT"_qs << 0644 << false << QStringList{};
    QTest::newRow("key=value with a service")
        << u"service=talvorent-test-none host=HOST port=PORT user=USER dbname=DB"_qs << 0644 << false
        << QStringList{u"service is not defined"_qs, u"database DB"_qs, u"HOST"_qs};
    QTest::newRow("password, owner only") << withPassword << 0600 << false << QStringList{};
    QTest::newRow("password, others read") << withPassword << 0644 << false << refused;
    QTest::newRow("password, group reads") << withPassword << 0640 << false << refused;
    QTest::newRow("password keyword") << u"service=x password="_qs + kSecret << 0604 << false << refused;
    QTest::newRow("unreachable server")
        << u"postgresql://USER@/DB?host=/nonexistent-socket-dir&port=PORT"_qs << 0600 << false
        << QStringList{u"could not be reached"_qs, u"/nonexistent-socket-dir"_qs, u"database DB"_qs};
    QTest::newRow("missing database") << u"postgresql://USER@/DB_none?host=HOST&port=PORT"_qs << 0600 << false
                                      << QStringList{u"the database does not exist"_qs, u"database DB_none"_qs, u"HOST"_qs};
    QTest::newRow("refused login") << u"postgresql://nosuchrole:"_qs + kSecret + u"@/DB?host=HOST&port=PORT"_qs << 0600
                                   << false << QStringList{u"refused the login"_qs, u"database DB"_qs};
    QTest::newRow("missing items table")
        << uri << 0600 << true << QStringList{u"The table 'items' does not exist"_qs, u"database DB"_qs, u"HOST"_qs};
    QTest::newRow("not a uri") << u"postgresql://[::1"_qs << 0600 << false
                               << QStringList{u"does not start with a PostgreSQL connection URI"_qs};
    QTest::newRow("link on the second line") << u"\npostgresql://USER@/DB?host=HOST&port=PORT"_qs << 0600 << false
                                             << QStringList{u"Unrecognized database format"_qs};
    QTest::newRow("not a link") << u"hello postgresql://USER@/DB"_qs << 0600 << false
                                << QStringList{u"Unrecognized database format"_qs};
}

void TestPgLink::links() {
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(bool, emptyDatabase);
    QFETCH(QStringList, error);
    const QString db = emptyDatabase ? empty_->Name() : db_->Name();
    QTemporaryDir dir;
    const QString link = WriteLink(dir.path(), Expand(text, db), mode);
    QString message;
    try {
        auto c = OpenDatabase(link);
        const auto s = c->Execute(ModelListQuery(), {});
        QCOMPARE(s->RowCount(), 1);
        QCOMPARE(s->Value(0, 0).toString(), u"Ан-2"_qs);
    } catch (const EEngineError& e) {
        message = e.Message() + u" / "_qs + e.EngineMessage();
    }
    QVERIFY2(!message.contains(kSecret), qPrintable(message));
    if (error.isEmpty()) QVERIFY2(message.isEmpty(), qPrintable(message));
    for (const QString& part : error) QVERIFY2(message.contains(Expand(part, db)), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestPgLink)
#include "test_pg_link.moc"
