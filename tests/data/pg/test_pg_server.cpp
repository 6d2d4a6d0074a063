// The tests' PostgreSQL server: reachable through the environment CTest gives, listening on
// its socket folder only, and able to make databases under each collation the engine's tests
// compare.
#include "data/pg/support/PgTestServer.h"

#include <QTest>

using namespace tv::test;

// Checks the server that the engine's PostgreSQL tests rely on, before the engine itself is
// involved. Both tests make their own database through PgTestDatabase, look at its Error() first,
// and then compare rows in which the server describes itself. The collation test runs once per
// data row, handing the options in and reading the collation name back from the catalogue.
class TestPgServer : public QObject {
    Q_OBJECT
private slots:
    void reachableOnItsSocketOnly();
    void databasesUnderEachCollation_data();
    void databasesUnderEachCollation();
};

void TestPgServer::reachableOnItsSocketOnly() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    PgTestDatabase db(QStringLiteral("smoke"));
    QVERIFY2(db.Error().isEmpty(), qPrintable(db.Error()));
    // Integer division leaves the major version: 150004 / 10000 is 15.
    QCOMPARE(db.Rows(QStringLiteral("SELECT current_setting('server_version_num')::int / 10000")),
             QStringList{QStringLiteral("15")});
    // One row with an empty string means no TCP address; an empty list would mean no row.
    QCOMPARE(db.Rows(QStringLiteral("SHOW listen_addresses")), QStringList{QString()});
    QCOMPARE(db.Rows(QStringLiteral("SHOW unix_socket_directories")),
             QStringList{qEnvironmentVariable("TALVORENT_PG_HOST")});
}

void TestPgServer::databasesUnderEachCollation_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("collation");
    QTest::newRow("C") << u"LC_COLLATE 'C' LC_CTYPE 'C'"_qs << u"C"_qs;
    QTest::newRow("C.UTF-8") << u"LOCALE 'C.UTF-8'"_qs << u"C.UTF-8"_qs;
    QTest::newRow("ICU ru-RU") << u"LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C.UTF-8'"_qs << u"ru-RU"_qs;
}

void TestPgServer::databasesUnderEachCollation() {
    QFETCH(QString, options);
    QFETCH(QString, collation);
    PgTestDatabase db(QStringLiteral("collation"), options);
    QVERIFY2(db.Error().isEmpty(), qPrintable(db.Error()));
    // daticulocale is null unless the provider is ICU, so the other rows fall back to datcollate.
    QCOMPARE(db.Rows(QStringLiteral("SELECT coalesce(daticulocale, datcollate) FROM pg_database WHERE datname = "
                                    "current_database()")),
             QStringList{collation});
}

QTEST_GUILESS_MAIN(TestPgServer)
#include "test_pg_server.moc"
