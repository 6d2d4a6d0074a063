// The server's column types as field kinds, as a user of the file engines expects them, and
// every kind written and read back: a value read is found again unchanged by the optimistic
// check, whatever its type.
#include "data/engine/Engine.h"
#include "data/pg/support/PgRegister.h"
#include "support/SnapshotColumns.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::test;

class TestPgKinds : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void kinds_data();
    void kinds();

private:
    std::unique_ptr<PgTestDatabase> db_;
    QTemporaryDir dir_;
    QString link_;
};

void TestPgKinds::initTestCase() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    db_ = std::make_unique<PgTestDatabase>(u"kinds"_qs);
    QVERIFY2(db_->Error().isEmpty(), qPrintable(db_->Error()));
    link_ = WriteLink(dir_.path(), db_->Uri());
}

void TestPgKinds::kinds_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("stored");  // a value as an SQL literal
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<QVariant>("read");     // what the field holds
    QTest::addColumn<QVariant>("written");  // a new value, written and read back
    QTest::addColumn<QString>("onServer");  // how the server then holds it
    const auto K = [](FieldKind k) { return int(k); };
    QTest::newRow("varchar") << u"varchar(20)"_qs << u"'Ан-2'"_qs << K(FieldKind::String) << 20 << QVariant(u"Ан-2"_qs)
                             << QVariant(u"Ту-154"_qs) << u"Ту-154"_qs;
    QTest::newRow("empty text is not null") << u"varchar(20)"_qs << u"''"_qs << K(FieldKind::String) << 20
                                            << QVariant(u""_qs) << QVariant(u""_qs) << u""_qs;
    QTest::newRow("text") << u"text"_qs << u"'a\nb'"_qs << K(FieldKind::Memo) << 0 << QVariant(u"a\nb"_qs)
                          << QVariant(u"длинный"_qs) << u"длинный"_qs;
    QTest::newRow("char") << u"char(4)"_qs << u"'ab'"_qs << K(FieldKind::FixedChar) << 4 << QVariant(u"ab  "_qs)
                          << QVariant(u"xy"_qs) << u"xy"_qs;  // the padding is the type's
    QTest::newRow("smallint") << u"smallint"_qs << u"-5"_qs << K(FieldKind::Smallint) << 0 << QVariant(qlonglong(-5))
                              << QVariant(qlonglong(7)) << u"7"_qs;
    QTest::newRow("integer") << u"integer"_qs << u"123456"_qs << K(FieldKind::Integer) << 0
                             << QVariant(qlonglong(123456)) << QVariant(qlonglong(-1)) << u"-1"_qs;
    QTest::newRow("bigint") << u"bigint"_qs << u"9007199254740993"_qs << K(FieldKind::Largeint) << 0
                            << QVariant(qlonglong(9007199254740993)) << QVariant(qlonglong(1) << 62)
                            << u"4611686018427387904"_qs;
    QTest::newRow("double") << u"double precision"_qs << u"0.1"_qs << K(FieldKind::Float) << 0 << QVariant(0.1)
                            << QVariant(1.0 / 3) << u"0.3333333333333333"_qs;
    QTest::newRow("real") << u"real"_qs << u"1.5"_qs << K(FieldKind::Float) << 0 << QVariant(1.5) << QVariant(2.25)
                          << u"2.25"_qs;
    QTest::newRow("numeric") << u"numeric(10,2)"_qs << u"12.50"_qs << K(FieldKind::BCD) << 0 << QVariant(u"12.50"_qs)
                             << QVariant(u"-3.5"_qs) << u"-3.50"_qs;
    QTest::newRow("money") << u"money"_qs << u"12.34"_qs << K(FieldKind::Currency) << 0 << QVariant(12.34)
                           << QVariant(5.25) << u"5.25"_qs;
    QTest::newRow("boolean") << u"boolean"_qs << u"true"_qs << K(FieldKind::Boolean) << 0 << QVariant(true)
                             << QVariant(false) << u"false"_qs;
    QTest::newRow("date") << u"date"_qs << u"'1961-04-12'"_qs << K(FieldKind::Date) << 0 << QVariant(QDate(1961, 4, 12))
                          << QVariant(QDate(2000, 2, 29)) << u"2000-02-29"_qs;
    QTest::newRow("time") << u"time"_qs << u"'09:07:00'"_qs << K(FieldKind::Time) << 0 << QVariant(QTime(9, 7))
                          << QVariant(QTime(23, 59, 58, 500)) << u"23:59:58.5"_qs;
    QTest::newRow("timestamp") << u"timestamp"_qs << u"'1961-04-12 09:07:00.25'"_qs << K(FieldKind::DateTime) << 0
                               << QVariant(QDateTime(QDate(1961, 4, 12), QTime(9, 7, 0, 250)))
                               << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))) << u"2024-01-02 03:04:05"_qs;
    QTest::newRow("timestamp with time zone")
        << u"timestamptz"_qs << u"'1961-04-12 09:07:00'"_qs << K(FieldKind::DateTime) << 0
        << QVariant(QDateTime(QDate(1961, 4, 12), QTime(9, 7))) << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)))
        << u"2024-01-02 03:04:05"_qs;
    QTest::newRow("bytea") << u"bytea"_qs << u"'\\x00ff41'"_qs << K(FieldKind::Blob) << 0
                           << QVariant(QByteArray("\x00\xff" "A", 3)) << QVariant(QByteArray("\x01\x00", 2)) << u"\\x0100"_qs;
    QTest::newRow("uuid") << u"uuid"_qs << u"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"_qs << K(FieldKind::Guid) << 0
                          << QVariant(u"{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}"_qs)
                          << QVariant(u"{00000000-0000-0000-0000-000000000001}"_qs)
                          << u"00000000-0000-0000-0000-000000000001"_qs;
    QTest::newRow("other types as text") << u"int4range"_qs << u"'[1,5)'"_qs << K(FieldKind::Memo) << 0
                                         << QVariant(u"[1,5)"_qs) << QVariant(u"[2,3]"_qs) << u"[2,4)"_qs;
}

void TestPgKinds::kinds() {
    QFETCH(QString, type);
    QFETCH(QString, stored);
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(QVariant, read);
    QFETCH(QVariant, written);
    QFETCH(QString, onServer);
    QCOMPARE(db_->Exec(u"DROP TABLE IF EXISTS k; CREATE TABLE k (id integer PRIMARY KEY, v %1, w %1); "
                       "SET TimeZone = 'UTC'; INSERT INTO k VALUES (1, %2, NULL)"_qs.arg(type, stored)),
             QString());
    auto c = OpenDatabase(link_);
    auto s = c->Execute(u"select * from k"_qs, {});
    QCOMPARE(int(s->Columns()[1].kind), kind);
    QCOMPARE(s->Columns()[1].size, size);
    QCOMPARE(s->Value(0, 1), read);
    QVERIFY(s->IsNull(0, 2));
    // Nothing changed since the read: the check finds the row as read, whatever the type.
    c->UpdateRow(*s, 0, {{2, written}});
    QCOMPARE(s->Value(0, 1), read);
    c->UpdateRow(*s, 0, {{1, written}});
    QCOMPARE(s->Value(0, 1).toString(), c->Execute(u"select v from k"_qs, {})->Value(0, 0).toString());
    QCOMPARE(db_->Rows(u"SELECT v::text = w::text FROM k"_qs), QStringList{u"t"_qs});
    // money as a number: its text follows the server's lc_monetary.
    const QString asText = type == u"money"_qs ? u"v::numeric::text"_qs : u"v::text"_qs;
    if (!type.startsWith(u"timestamptz"_qs)) QCOMPARE(db_->Rows(u"SELECT %1 FROM k"_qs.arg(asText)), QStringList{onServer});
}

QTEST_GUILESS_MAIN(TestPgKinds)
#include "test_pg_kinds.moc"
