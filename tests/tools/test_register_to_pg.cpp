// register-to-pg, run as the built program against the tests' PostgreSQL server: every table
// of an SQLite or Jet register arrives with the same columns, order and values (read back
// through libpq, value by value, against what the program's engine reads from the register),
// with kinds kept or widened as they must be, its primary key, indexes and producer index;
// a failure at any point leaves the database as it was; --force alone replaces; the register
// link is written only after the copy, mode 600, without the password; a wrong command line
// is exit 2 with the usage; progress shows on a terminal only.
#include "core/TextRules.h"
#include "data/engine/Engine.h"
#include "data/pg/PgProducerIndex.h"
#include "data/pg/support/PgTestServer.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <libpq-fe.h>
#include <map>
#include <pty.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tv;
using namespace tv::test;

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);
const QString kBuild = QStringLiteral(TALVORENT_BINARY_DIR);
const QString kTool = kBuild + QStringLiteral("/tools/register-to-pg");

struct Run {
    int code = -1;
    QByteArray out, err;
};

Run RunTool(const QStringList& args) {
    QProcess p;
    p.start(kTool, args);
    p.waitForFinished(300000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// A new SQLite register at `path` made by running `sql` (statements separated by ";").
void MakeSqlite(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QVERIFY(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QString why = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(why));
}

QString MakeRegister(const QString& dir, int rows) {
    const QString path = dir + QStringLiteral("/reg%1.mdb").arg(rows);
    QProcess p;
    p.start(kBuild + QStringLiteral("/tools/make-register"),
            {QStringLiteral("--rows"), QString::number(rows), QStringLiteral("--out"), path, QStringLiteral("--force")});
    p.waitForFinished(300000);
    return p.exitCode() == 0 ? path : QString();
}

// One cell in a form both sides can be compared in: null apart from empty text, whole numbers
// and decimals as their shortest digits, fractions as the shortest text of their double, dates
// and times in ISO form with milliseconds, bytes as hex, a replication id without braces.
QString Shortest(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[32];
    return QString::fromLatin1(buf, std::to_chars(buf, buf + sizeof buf, d).ptr - buf);
}

QString Decimal(QString s) {
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    return s == u"-0" ? QStringLiteral("0") : s;
}

QString CanonSource(const QVariant& v, FieldKind kind) {
    if (!v.isValid()) return QStringLiteral("<null>");
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("t") : QStringLiteral("f");
    case QMetaType::Double:
        return kind == FieldKind::Currency ? Decimal(QString::number(v.toDouble(), 'f', 4)) : Shortest(v.toDouble());
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default: break;
    }
    QString s = v.toString();
    if (kind == FieldKind::BCD) return Decimal(s);
    if (kind == FieldKind::Guid) return s.remove(u'{').remove(u'}').toLower();
    return s;
}

QString CanonServer(const char* text, Oid type) {
    QString s = QString::fromUtf8(text);
    if (s == u"Infinity" || s == u"-Infinity" || s == u"NaN") return s;
    switch (type) {
    case 700:
    case 701: return Shortest(s.toDouble());
    case 1700: return Decimal(s);
    case 17: return s.mid(2);  // "\x..." in hex
    case 1083: return QTime::fromString(s, Qt::ISODateWithMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    case 1114:
        return QDateTime::fromString(s.replace(u' ', u'T'), Qt::ISODateWithMs)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default: return s;
    }
}

struct Table {
    QStringList columns;
    std::vector<QStringList> rows;
    QString error;
};

// A table read back from the server, in the order its rows are stored.
Table ServerTable(const QString& uri, const QString& name) {
    Table t;
    PGconn* c = PQconnectdb(uri.toUtf8().constData());
    const QByteArray quoted = '"' + name.toUtf8().replace("\"", "\"\"") + '"';
    PGresult* r = PQexec(c, "SET extra_float_digits = 3; SET DateStyle = 'ISO, YMD'; SELECT * FROM " + quoted);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) t.error = QString::fromUtf8(PQerrorMessage(c));
    for (int j = 0; j < PQnfields(r); ++j) t.columns << QString::fromUtf8(PQfname(r, j));
    for (int i = 0; i < PQntuples(r); ++i) {
        QStringList row;
        for (int j = 0; j < PQnfields(r); ++j)
            row << (PQgetisnull(r, i, j) ? QStringLiteral("<null>") : CanonServer(PQgetvalue(r, i, j), PQftype(r, j)));
        t.rows.push_back(row);
    }
    PQclear(r);
    PQfinish(c);
    return t;
}

// The same table as the program's engine reads it from the register.
Table SourceTable(const QString& path, const QString& name) {
    Table t;
    try {
        const QString quoted = u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
        const auto s = OpenDatabase(path)->Execute(QStringLiteral("select * from ") + quoted, {});
        for (const ColumnInfo& c : s->Columns()) t.columns << c.name;
        for (int i = 0; i < s->RowCount(); ++i) {
            QStringList row;
            for (int j = 0; j < s->ColumnCount(); ++j) row << CanonSource(s->Value(i, j), s->Columns()[size_t(j)].kind);
            t.rows.push_back(row);
        }
    } catch (const std::exception& e) {
        t.error = QString::fromUtf8(e.what());
    }
    return t;
}

void CompareTable(const QString& name, const Table& copy, const Table& source, const char* side) {
    QVERIFY2(source.error.isEmpty() && copy.error.isEmpty(), qPrintable(source.error + copy.error));
    QCOMPARE(copy.columns, source.columns);
    QCOMPARE(copy.rows.size(), source.rows.size());
    for (size_t i = 0; i < source.rows.size(); ++i)
        for (int j = 0; j < source.columns.size(); ++j)
            if (copy.rows[i][j] != source.rows[i][j])
                QFAIL(qPrintable(QStringLiteral("%1 row %2 column %3: %4 '%5', register '%6'")
                                     .arg(name, QString::number(i + 1), source.columns[j], QLatin1String(side),
                                          copy.rows[i][j], source.rows[i][j])));
}

// Every table of the register equals its copy, row by row in stored order, cell by cell: as
// libpq reads it, and as the program's PostgreSQL engine reads it through a link.
void CompareTables(const QString& path, const PgTestDatabase& db, const QString& linkDir) {
    const QStringList names = db.Rows(
        QStringLiteral("SELECT relname FROM pg_class WHERE relkind = 'r' AND relnamespace = 'public'::regnamespace"));
    QVERIFY(!names.isEmpty());
    const QString link = linkDir + u'/' + db.Name() + QStringLiteral(".link");
    QFile f(link);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(db.Uri().toUtf8() + '\n');
    f.close();
    for (const QString& name : names) {
        const Table source = SourceTable(path, name);
        CompareTable(name, ServerTable(db.Uri(), name), source, "server");
        // The engine may hand a table's rows in an order of its own (its key's): compared as sets.
        Table engine = SourceTable(link, name), sorted = source;
        std::sort(engine.rows.begin(), engine.rows.end());
        std::sort(sorted.rows.begin(), sorted.rows.end());
        CompareTable(name, engine, sorted, "engine");
    }
}

// The user tables of the database: none after a failed copy.
QStringList UserRelations(const PgTestDatabase& db) {
    return db.Rows(QStringLiteral("SELECT relname FROM pg_class WHERE relnamespace = 'public'::regnamespace ORDER BY 1"));
}

const char* const kOddKinds =
    "CREATE TABLE \"odd \"\"q\"\" %1\"(k INTEGER PRIMARY KEY, t VARCHAR(5), m LONGTEXT, big INTEGER, s SMALLINT, "
    "f DOUBLE, c CURRENCY, n NUMERIC(10,2), bare NUMERIC, b BOOLEAN, d DATE, tm TIME, dt DATETIME, bin BLOB, g GUID, "
    "j JSON, \"%2 col\" TEXT);"
    "INSERT INTO \"odd \"\"q\"\" %1\" VALUES (1, 'a' || char(9) || 'b' || char(10) || 'c', "
    "'back\\slash \\N ' || char(13) || char(10) || '|end', 5000000000, 70000, 0.1, 12.3456, 3.5, 3.75, 1, "
    "'1975-03-02', '13:45:10.250', '1999-12-31 23:59:59.999', x'00ff10', '{6F9619FF-8B86-D011-B42D-00C04FC964FF}', "
    "'{\"a\": 1}', 'x');"
    "INSERT INTO \"odd \"\"q\"\" %1\"(k) VALUES (2);"
    "INSERT INTO \"odd \"\"q\"\" %1\" VALUES (3, '', '', -5000000000, -32768, -1e308, -0.5, -0.01, 0, 0, "
    "'0001-01-01', '00:00:00', '2038-01-19 03:14:08', x'', NULL, '', '');"
    "INSERT INTO \"odd \"\"q\"\" %1\"(k, t, f) VALUES (4, 'длинный текст', 1e999);"
    "CREATE UNIQUE INDEX odd_s ON \"odd \"\"q\"\" %1\"(s DESC);"
    "CREATE INDEX odd_expr ON \"odd \"\"q\"\" %1\"(lower(t));"
    "CREATE TABLE plain(a TEXT, b INTEGER); INSERT INTO plain VALUES ('x', 1), (NULL, NULL)";

}  // namespace

class TestRegisterToPg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void roundTrip_data();
    void roundTrip();
    void kindsAndKeysOfAGeneratedRegister();
    void textKeyMapsEachCharacterToItsSetsFirst();
    void oddValuesAndKinds();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void killedMidCopyLeavesNothing();
    void existingTableNeedsForce();
    void unreachableServerNamesDatabaseNotPassword();
    void linkWrittenAfterTheCopyWithoutPassword();
    void linkNeverReplacesARegister();
    void progressOnATerminalOnly();

private:
    QTemporaryDir dir_;
    QString small_;
};

void TestRegisterToPg::initTestCase() {
    QVERIFY2(PgTestServerKnown(), qPrintable(PgTestServerMissing()));
    QVERIFY(dir_.isValid());
    small_ = MakeRegister(dir_.path(), 300);
    QVERIFY(!small_.isEmpty());
}

void TestRegisterToPg::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");  // what standard output starts with
    QTest::addColumn<QString>("err");  // what standard error holds
    const QString usage = QStringLiteral("usage: register-to-pg [--force] [--link FILE] REGISTER URI");
    QTest::newRow("help") << QStringList{"--help"} << 0 << usage << QString();
    QTest::newRow("-h among others") << QStringList{"a", "-h"} << 0 << usage << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringLiteral("register-to-pg 0.") << QString();
    QTest::newRow("nothing") << QStringList{} << 2 << QString() << QStringLiteral("REGISTER and URI are needed");
    QTest::newRow("one") << QStringList{"a.mdb"} << 2 << QString() << QStringLiteral("REGISTER and URI are needed");
    QTest::newRow("three") << QStringList{"a", "b", "c"} << 2 << QString() << QStringLiteral("too many arguments");
    QTest::newRow("unknown option") << QStringList{"--replace", "a", "b"} << 2 << QString()
                                    << QStringLiteral("unknown option '--replace'");
    QTest::newRow("link without file") << QStringList{"a", "b", "--link"} << 2 << QString()
                                       << QStringLiteral("--link needs a file name");
    QTest::newRow("empty register") << QStringList{"", "b"} << 2 << QString() << QStringLiteral("empty argument");
}

void TestRegisterToPg::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = RunTool(args);
    QCOMPARE(r.code, code);
    QVERIFY2(QString::fromUtf8(r.out).startsWith(out), r.out.constData());
    if (code == 2) {
        QVERIFY2(r.err.contains(err.toUtf8()), r.err.constData());
        QVERIFY2(r.err.contains("usage: register-to-pg"), r.err.constData());
        QVERIFY(r.out.isEmpty());
    } else {
        QVERIFY(r.err.isEmpty());
    }
}

void TestRegisterToPg::roundTrip_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("SQLite, generated") << QString();
    QTest::newRow("Jet, small") << kFixtures + QStringLiteral("/jet4-small.mdb");
    for (const char* name : {"testV2003", "fixedNumericTestV2003", "fixedTextTestV2000", "indexTestV2003",
                             "compIndexTestV2003", "testUnicodeCompV2003", "test2V2000", "delTestV2003"})
        QTest::newRow(name) << kFixtures + QStringLiteral("/access/%1.mdb").arg(QLatin1String(name));
}

void TestRegisterToPg::roundTrip() {
    QFETCH(QString, file);
    if (file.isEmpty()) file = small_;
    PgTestDatabase db(QStringLiteral("round"));
    QVERIFY2(db.Error().isEmpty(), qPrintable(db.Error()));
    const Run r = RunTool({file, db.Uri()});
    QVERIFY2(r.code == 0, r.err.constData());
    CompareTables(file, db, dir_.path());
}

// The generated register's columns keep their kinds; the autonumber key is the server's to fill
// from past the greatest key; the key and the producer index are there under their own names.
void TestRegisterToPg::kindsAndKeysOfAGeneratedRegister() {
    PgTestDatabase db(QStringLiteral("kinds"));
    QVERIFY(db.Error().isEmpty());
    const Run r = RunTool({small_, db.Uri()});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QCOMPARE(db.Rows(QStringLiteral("SELECT attname, format_type(atttypid, atttypmod), attidentity, attnotnull FROM "
                                    "pg_attribute WHERE attrelid = 'items'::regclass AND attnum > 0 ORDER BY attnum")),
             (QStringList{"id|integer|d|t", "producer|character varying(50)||f", "reg|character varying(20)||f",
                          "serial|character varying(30)||f", "reg_history|character varying(255)||f",
                          "state|character varying(50)||f", "comment|text||f", "built|date||f", "seats|integer||f"}));
    QCOMPARE(db.Rows(QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE tablename = 'items' ORDER BY 1")),
             (QStringList{"items_pkey|CREATE UNIQUE INDEX items_pkey ON public.items USING btree (id)",
                          "items_producer_key|CREATE INDEX items_producer_key ON public.items USING btree "
                          "(talvorent_text_key((producer)::text))"}));
    // The engine takes the producer index for the one it answers a browse by model with.
    const QStringList key = db.Rows(QStringLiteral(
        "SELECT pg_get_indexdef(indexrelid, 1, true) FROM pg_index WHERE indexrelid = 'items_producer_key'::regclass"));
    QVERIFY2(IsTextKeyIndexOf(key.value(0), QStringLiteral("producer")), qPrintable(key.join(u' ')));
    QCOMPARE(db.Rows(QStringLiteral("SELECT conname, contype FROM pg_constraint WHERE conrelid = 'items'::regclass")),
             QStringList{"items_pkey|p"});
    QCOMPARE(UserRelations(db), (QStringList{"items", "items_id_seq", "items_pkey", "items_producer_key"}));
    // The program's engine on a link reports the kinds the SQLite engine reports on the file.
    const QString link = dir_.filePath(QStringLiteral("kinds.link"));
    QFile f(link);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(db.Uri().toUtf8() + '\n');
    f.close();
    const auto kinds = [](const QString& path) {
        QStringList out;
        const auto rows = OpenDatabase(path)->Execute(QStringLiteral("select * from items"), {});
        for (const ColumnInfo& c : rows->Columns())
            out << QStringLiteral("%1 %2 %3 %4").arg(c.name).arg(int(c.kind)).arg(c.size).arg(c.readOnly);
        return out;
    };
    QCOMPARE(kinds(link), kinds(small_));
    QCOMPARE(db.Rows(QStringLiteral("INSERT INTO items(producer) VALUES ('x') RETURNING id")), QStringList{"301"});
}

// The producer index's function on the server, over every character the text rules case:
// each becomes the first code point equal to it by the rules, others stay as they are; null
// stays null.
void TestRegisterToPg::textKeyMapsEachCharacterToItsSetsFirst() {
    PgTestDatabase db(QStringLiteral("textkey"));
    QVERIFY(db.Error().isEmpty());
    const Run r = RunTool({small_, db.Uri()});
    QVERIFY2(r.code == 0, r.err.constData());
    std::map<uint32_t, char32_t> first;
    std::u32string every, expected;
    for (char32_t cp = 1; cp < kCasedEnd + 16; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        every += cp;
        expected += first.emplace(TextWeight(cp), cp).first->second;
    }
    QString literal = QString::fromStdU32String(every);
    literal.replace(u'\'', QStringLiteral("''"));
    const QStringList got = db.Rows(QStringLiteral("SELECT talvorent_text_key('%1')").arg(literal));
    QCOMPARE(got.size(), 1);
    const std::u32string mapped = got[0].toStdU32String();
    QCOMPARE(mapped.size(), expected.size());
    const auto differ = std::mismatch(mapped.begin(), mapped.end(), expected.begin());
    QVERIFY2(differ.first == mapped.end(), qPrintable(QStringLiteral("U+%1 becomes U+%2, not U+%3")
                                                          .arg(uint(every[size_t(differ.first - mapped.begin())]), 4, 16)
                                                          .arg(uint(*differ.first), 4, 16)
                                                          .arg(uint(*differ.second), 4, 16)));
    QCOMPARE(db.Rows(QStringLiteral("SELECT talvorent_text_key(NULL)")), QStringList{"<null>"});
}

// Values SQLite keeps whatever the declaration: each arrives whole, in a kind that holds it
// (widened where it must be, with a note), escapes and all; indexes on columns come along,
// one on an expression does not.
void TestRegisterToPg::oddValuesAndKinds() {
    const QString path = dir_.filePath(QStringLiteral("odd.sqlite"));
    MakeSqlite(path, kOddKinds);
    PgTestDatabase db(QStringLiteral("odd"));
    QVERIFY(db.Error().isEmpty());
    const Run r = RunTool({path, db.Uri()});
    QVERIFY2(r.code == 0, r.err.constData());
    CompareTables(path, db, dir_.path());
    QCOMPARE(db.Rows(QStringLiteral("SELECT string_agg(format_type(atttypid, atttypmod), ',' ORDER BY attnum) FROM "
                                    "pg_attribute WHERE attrelid = '\"odd \"\"q\"\" %1\"'::regclass AND attnum > 0")),
             QStringList{"integer,character varying(13),text,bigint,integer,double precision,numeric(19,4),"
                         "numeric(10,2),numeric,boolean,date,time without time zone,timestamp without time zone,"
                         "bytea,uuid,text,text"});
    for (const char* note : {"t declared for 5 characters but holds a value of 13: made varchar(13)",
                             "big declared integer but holds values from -5000000000 to 5000000000: made bigint",
                             "s declared smallint but holds values from -32768 to 70000: made integer",
                             "j declared 'JSON', which may hold text: made text", "note: table 'plain' has no primary key"})
        QVERIFY2(r.err.contains(note), r.err.constData());
    QCOMPARE(db.Rows(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1")),
             (QStringList{QStringLiteral("odd \"q\" %1_odd_s"), QStringLiteral("odd \"q\" %1_pkey")}));
    QVERIFY(db.Rows(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE indexname = 'odd \"q\" %1_odd_s'"))
                .value(0)
                .startsWith("CREATE UNIQUE INDEX \"odd \"\"q\"\" %1_odd_s\" ON public.\"odd \"\"q\"\" %1\" USING btree "
                            "(s DESC)"));
    QCOMPARE(db.Rows(QStringLiteral("SELECT m = E'back\\\\slash \\\\N \\r\\n|end', t = E'a\\tb\\nc' FROM \"odd \"\"q\"\" "
                                    "%1\" WHERE k = 1")),
             QStringList{"t|t"});
}

void TestRegisterToPg::failureLeavesNothing_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("reason");
    // Each register has a sound table first, copied before the failing one is reached.
    const QByteArray sound = "CREATE TABLE first(k INTEGER PRIMARY KEY, v TEXT); INSERT INTO first VALUES (1, 'a');";
    QTest::newRow("a date the server refuses")
        << sound + "CREATE TABLE bad(k INTEGER PRIMARY KEY, d DATE); INSERT INTO bad VALUES (1, 'not a date')"
        << QStringLiteral("table 'bad' was refused");
    QTest::newRow("a text with a NUL character")
        << sound + "CREATE TABLE bad(k INTEGER PRIMARY KEY, t TEXT); INSERT INTO bad VALUES (1, 'a' || char(0) || 'b')"
        << QStringLiteral("table 'bad', row 1: column 't' holds a text with a NUL character");
    QTest::newRow("text not in UTF-8") << sound +
                                              "CREATE TABLE bad(k INTEGER PRIMARY KEY, t TEXT); INSERT INTO bad VALUES "
                                              "(1, CAST(x'c0ff' AS TEXT))"
                                       << QStringLiteral("invalid byte sequence for encoding \"UTF8\"");
    QTest::newRow("a fraction in a whole-number column")
        << sound + "CREATE TABLE bad(k INTEGER PRIMARY KEY, n INTEGER); INSERT INTO bad VALUES (1, 1.5)"
        << QStringLiteral("invalid input syntax for type integer: \"1.5\"");
    QTest::newRow("a name too long") << sound + "CREATE TABLE \"" + QByteArray(64, 'x') + "\"(a TEXT)"
                                     << QStringLiteral("is longer than the 63 bytes PostgreSQL allows in a name");
}

void TestRegisterToPg::failureLeavesNothing() {
    QFETCH(QByteArray, sql);
    QFETCH(QString, reason);
    const QString path = dir_.filePath(QStringLiteral("bad-%1.sqlite").arg(QTest::currentDataTag()));
    QFile::remove(path);
    MakeSqlite(path, sql.constData());
    PgTestDatabase db(QStringLiteral("fail"));
    QVERIFY(db.Error().isEmpty());
    const QString link = dir_.filePath(QStringLiteral("fail.link"));
    const Run r = RunTool({path, db.Uri(), QStringLiteral("--link"), link});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith("register-to-pg: ") && r.err.contains(reason.toUtf8()), r.err.constData());
    QCOMPARE(UserRelations(db), QStringList());
    QVERIFY(!QFile::exists(link));
}

// A copy stopped by SIGKILL in the middle of its COPY: the server rolls the transaction back.
void TestRegisterToPg::killedMidCopyLeavesNothing() {
    const QString big = MakeRegister(dir_.path(), 200000);
    QVERIFY(!big.isEmpty());
    PgTestDatabase db(QStringLiteral("killed"));
    QVERIFY(db.Error().isEmpty());
    QProcess p;
    p.start(kTool, {big, db.Uri()});
    QVERIFY(p.waitForStarted());
    bool copying = false;
    for (int i = 0; i < 3000 && !copying && p.state() == QProcess::Running; ++i) {
        copying = !db.Rows(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE application_name = 'register-to-pg' "
                                          "AND query LIKE 'COPY %'"))
                       .isEmpty();
        if (!copying) QTest::qWait(5);
    }
    QVERIFY2(copying, "the copy was never seen in its COPY");
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    for (int i = 0; i < 500 && !db.Backends().isEmpty(); ++i) QTest::qWait(10);
    QCOMPARE(UserRelations(db), QStringList());
}

// Without --force an existing table is refused before anything is made and stays as it was;
// with it, the new table takes the old one's place whole, with its indexes' names.
void TestRegisterToPg::existingTableNeedsForce() {
    PgTestDatabase db(QStringLiteral("force"));
    QVERIFY(db.Error().isEmpty());
    QCOMPARE(db.Exec(QStringLiteral("CREATE TABLE items(old text); INSERT INTO items VALUES ('kept')")), QString());
    Run r = RunTool({small_, db.Uri()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("'items' already exists in database '" + db.Name().toUtf8() + "'") &&
                 r.err.contains("--force replaces it"),
             r.err.constData());
    QCOMPARE(db.Rows(QStringLiteral("SELECT * FROM items")), QStringList{"kept"});
    QCOMPARE(UserRelations(db), QStringList{"items"});
    r = RunTool({QStringLiteral("--force"), small_, db.Uri()});
    QVERIFY2(r.code == 0, r.err.constData());
    CompareTables(small_, db, dir_.path());
    QCOMPARE(UserRelations(db), (QStringList{"items", "items_id_seq", "items_pkey", "items_producer_key"}));
    // A table of the same name further down the search path is neither in the way nor replaced.
    PgTestDatabase path(QStringLiteral("path"));
    QCOMPARE(path.Exec(QStringLiteral("CREATE SCHEMA other; CREATE TABLE other.items(old text); INSERT INTO other.items "
                                      "VALUES ('other'); ALTER DATABASE %1 SET search_path = public, other")
                           .arg(path.Name())),
             QString());
    r = RunTool({small_, path.Uri()});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(path.Rows(QStringLiteral("SELECT * FROM other.items")), QStringList{"other"});
    QCOMPARE(path.Rows(QStringLiteral("SELECT count(*) FROM public.items")), QStringList{"300"});
    // A second --force over the copy gives the same.
    r = RunTool({QStringLiteral("-f"), small_, db.Uri()});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(UserRelations(db), (QStringList{"items", "items_id_seq", "items_pkey", "items_producer_key"}));
}

void TestRegisterToPg::unreachableServerNamesDatabaseNotPassword() {
    const QString uri = PgTestUri(QStringLiteral("no_such_database"))
                            .replace(QStringLiteral("?host="), QStringLiteral("?password=s3cr3t-word&host="));
    const Run r = RunTool({small_, uri});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("cannot connect to database 'no_such_database'"), r.err.constData());
    QVERIFY2(!r.err.contains("s3cr3t"), r.err.constData());
    const Run bad = RunTool({small_, QStringLiteral("postgresql://a:s3cr3t@%zz/x")});
    QCOMPARE(bad.code, 1);
    QVERIFY2(!bad.err.contains("s3cr3t"), bad.err.constData());
}

// The link is the URI without its password, mode 600, and opens the copied database.
void TestRegisterToPg::linkWrittenAfterTheCopyWithoutPassword() {
    PgTestDatabase db(QStringLiteral("link"));
    QVERIFY(db.Error().isEmpty());
    const QString link = dir_.filePath(QStringLiteral("merovane.mdb"));
    QFile::remove(link);
    const QString uri = db.Uri() + QStringLiteral("&password=s3cr3t&application_name=a%20b");
    Run r = RunTool({QStringLiteral("--link=") + link, small_, uri});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY2(r.err.contains("note: a password on the command line") && !r.err.contains("s3cr3t"), r.err.constData());
    QFile f(link);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(!text.contains("s3cr3t") && !text.contains("password"), text.constData());
    QVERIFY2(text.startsWith("postgresql://") && text.endsWith("\n") && text.count('\n') == 1, text.constData());
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(link).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    PGconn* c = PQconnectdb(text.trimmed().constData());
    QCOMPARE(int(PQstatus(c)), int(CONNECTION_OK));
    PGresult* res = PQexec(c, "SELECT count(*) || ' ' || current_setting('application_name') FROM items");
    QCOMPARE(QByteArray(PQgetvalue(res, 0, 0)), QByteArray("300 a b"));
    PQclear(res);
    PQfinish(c);
    // An existing link is replaced only with --force, and is checked before anything is copied.
    PgTestDatabase other(QStringLiteral("link2"));
    r = RunTool({small_, other.Uri(), QStringLiteral("--link"), link});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("the link '" + link.toUtf8() + "' exists; --force replaces it"), r.err.constData());
    QCOMPARE(UserRelations(other), QStringList());
    r = RunTool({small_, other.Uri(), QStringLiteral("--link"), link, QStringLiteral("--force")});
    QVERIFY2(r.code == 0, r.err.constData());
    QFile again(link);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QVERIFY(again.readAll().contains(other.Name().toUtf8()));
    const QStringList leftovers =
        QDir(dir_.path()).entryList({QStringLiteral(".merovane.mdb.*")}, QDir::Hidden | QDir::Files);
    QCOMPARE(leftovers, QStringList());
}

// A file that is not a link, the register being copied above all, is never replaced.
void TestRegisterToPg::linkNeverReplacesARegister() {
    PgTestDatabase db(QStringLiteral("noreplace"));
    QVERIFY(db.Error().isEmpty());
    const QString copy = dir_.filePath(QStringLiteral("self.mdb"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(small_, copy));
    const QByteArray before = [&] {
        QFile f(copy);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const QStringList& args : {QStringList{copy, db.Uri(), "--link", copy, "--force"},
                                    QStringList{small_, db.Uri(), "--link", copy, "--force"}}) {
        const Run r = RunTool(args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("self.mdb"), r.err.constData());
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
        QCOMPARE(UserRelations(db), QStringList());
    }
}

void TestRegisterToPg::progressOnATerminalOnly() {
    PgTestDatabase db(QStringLiteral("progress"));
    QVERIFY(db.Error().isEmpty());
    int master = -1, slave = -1;
    QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    QProcess p;
    p.setChildProcessModifier([slave] { dup2(slave, 2); });
    p.start(kTool, {small_, db.Uri()});
    p.waitForFinished(300000);
    close(slave);
    QByteArray shown;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, n);
    close(master);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(shown.contains("rows 300 / 300"), shown.constData());
    // Not a terminal: nothing at all.
    PgTestDatabase quiet(QStringLiteral("quiet"));
    const Run r = RunTool({small_, quiet.Uri()});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
}

QTEST_GUILESS_MAIN(TestRegisterToPg)
#include "test_register_to_pg.moc"
