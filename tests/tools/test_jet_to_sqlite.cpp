// jet-to-sqlite, run as the built program: the registers it writes give the program's three
// queries the same rows as the Jet files they come from, hold every table's values with the
// same field kinds, keep the primary key as the row key and no index the program's text rule
// would disagree with, and stay sound for the plain sqlite3 shell; a wrong command line, a bad
// Jet file and an existing OUT leave OUT as it was.
#include "data/engine/Engine.h"
#include "data/sqlite/SqliteConnection.h"
#include "main/RegisterQueries.h"
#include "support/FormCommands.h"
#include "support/SqliteShell.h"
// The tool's column mapping, built into this test as well to try every Jet type on its own.
#include "../../tools/jet-to-sqlite/ColumnMapping.cpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tv;

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);
const QString kTool = QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-to-sqlite");

// A code of -1 means the tool was ended by a signal or did not run, which keeps it apart from its
// own exit codes 0, 1 and 2.
struct Run {
    int code = -1;
    QByteArray err;
};

// Runs the tool; when `terminal` is set its standard error is a pseudo-terminal and `err`
// holds what was written there.
Run RunTool(const QStringList& args, bool terminal = false) {
    QProcess p;
    p.setProgram(kTool);
    p.setArguments(args);
    int master = -1;
    if (terminal) {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // program itself.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        // The name is copied before the fork, because ptsname returns a shared buffer and the
        // child should do as little as possible before it starts the tool.
        const QByteArray slave = ptsname(master);
        // Runs in the child after QProcess has set up its streams, so this dup2 replaces the error
        // pipe with the terminal. The tool then sees a terminal on descriptor 2, and the pipe
        // stays empty.
        p.setChildProcessModifier([slave] {
            const int fd = open(slave.constData(), O_RDWR);
            dup2(fd, 2);
        });
    }
    p.start();
    p.waitForFinished(-1);
    Run r{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
    if (terminal) {
        char buf[4096];
        // The tool has ended by now, so what it wrote is waiting in the terminal. Non-blocking
        // reads let the loop stop when that is used up instead of waiting for more.
        fcntl(master, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.err += QByteArray(buf, int(n));
        close(master);
    }
    return r;
}

// Converts `mdb` into `dir`/name and returns the new file's path (empty on failure).
QString Convert(const QString& mdb, const QString& dir) {
    // Only the last suffix is dropped: jet4-small.mdb becomes jet4-small.sqlite.
    const QString out = dir + u'/' + QFileInfo(mdb).completeBaseName() + QStringLiteral(".sqlite");
    const Run r = RunTool({mdb, out});
    // The callers only see an empty path, so the tool's own message is put in the test log here.
    if (r.code != 0) qWarning("%s", r.err.constData());
    return r.code == 0 ? out : QString();
}

// What the shell prints, its errors after its rows.
QString Shell(const QString& file, const QString& sql) {
    // Errors are appended so that a failing statement shows up in the comparison and does not pass
    // for an empty result. Trimming lets a single value be compared without its line end.
    const tv::test::ShellRun r = tv::test::RunSqliteShell(file, sql);
    return (r.out + r.err).trimmed();
}

// A cell as text that keeps its type apart: 1 and "1", null and "" differ.
QString CellKey(const QVariant& v) {
    // An invalid variant is the engine's null; an empty string is a valid variant and becomes
    // "QString:". Bytes are written in hex because converting them to text could make different
    // values look alike.
    if (!v.isValid()) return QStringLiteral("null");
    if (v.typeId() == QMetaType::QByteArray) return QStringLiteral("bytes:") + QString::fromLatin1(v.toByteArray().toHex());
    if (v.typeId() == QMetaType::QDateTime) return QStringLiteral("dt:") + v.toDateTime().toString(Qt::ISODateWithMs);
    return QString::fromLatin1(v.typeName()) + u':' + v.toString();
}

// The kind's name, for messages that say which kind a column came out as.
const char* FieldKindName(FieldKind kind) {
    // Indexed by the enum's value, so the order must follow FieldKind. A value past the end of the
    // table is shown as Unknown.
    static const char* const names[] = {"Unknown",  "String", "FixedChar", "Memo", "Smallint", "Integer", "Word",
                                        "Largeint", "Float",  "Currency",  "BCD",  "Boolean",  "Date",    "Time",
                                        "DateTime", "Bytes",  "VarBytes",  "Blob", "AutoInc",  "Guid"};
    const auto i = size_t(kind);
    return i < std::size(names) ? names[i] : "Unknown";
}

// Puts the things two columns must agree on into one text, so that a failed comparison shows them
// together. A text column v of 50 characters gives "v String(50,0,0)", and a read-only autonumber
// id gives "id AutoInc(0,0,0) read-only". The expected texts in columnTypes_data follow this
// format.
QString ColumnKey(const ColumnInfo& c) {
    return QStringLiteral("%1 %2(%3,%4,%5)%6")
        .arg(c.name, QString::fromLatin1(FieldKindName(c.kind)))
        .arg(c.size)
        .arg(c.precision)
        .arg(c.scale)
        .arg(c.readOnly ? QStringLiteral(" read-only") : QString());
}

// A query's outcome in comparable text. A failure is kept as a value, because a query that fails
// on the Jet file has to fail on the converted one too.
struct Result {
    QString error;  // the engine's message when the query failed
    QStringList columns;
    QStringList rows;  // in the engine's order
};

Result Query(EngineConnection& db, const QString& sql, const QVariant& param = {}) {
    Result r;
    try {
        std::vector<BoundParam> params;
        // The value is bound only when the SQL contains a colon, so queries with and without a
        // parameter can go through the same call.
        if (sql.contains(u':')) params.push_back({QString(), param});
        auto s = db.Execute(sql, params);
        for (const ColumnInfo& c : s->Columns()) r.columns.append(ColumnKey(c));
        for (int row = 0; row < s->RowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < s->ColumnCount(); ++c) cells.append(CellKey(s->Value(row, c)));
            // One text per row, such as "qlonglong:1|null", so rows can be sorted and compared as
            // whole strings.
            r.rows.append(cells.join(u'|'));
        }
    } catch (const EEngineError& e) {
        // Only engine errors become part of the result; other exceptions go on to the caller.
        r.error = QStringLiteral("failed: ") + e.Message();
    }
    return r;
}

// The Jet result is the reference. Both are taken by value because they may be sorted here. A
// failed check returns from this helper and marks the test as failed, but the calling test goes
// on.
void CompareResults(Result jet, Result sqlite, bool ordered) {
    // The two engines word their messages differently, so only the fact of failing is compared.
    QCOMPARE(sqlite.error.isEmpty(), jet.error.isEmpty());
    QCOMPARE(sqlite.columns, jet.columns);
    // Sorting both sides drops the order but keeps duplicates, so a row that appears twice must
    // appear twice in the other result as well.
    if (!ordered) {
        jet.rows.sort();
        sqlite.rows.sort();
    }
    QCOMPARE(sqlite.rows.size(), jet.rows.size());
    // Row by row, so a failure shows the first pair that differs and not two whole lists.
    for (qsizetype i = 0; i < jet.rows.size(); ++i) QCOMPARE(sqlite.rows[i], jet.rows[i]);
}

// One CSV field of the fixtures: \N is null, quotes are taken off.
struct CsvField {
    bool null = false;
    QByteArray text;
};

// Goes through the bytes once, with a flag for being inside quotes. A record ends at CR LF; a lone
// CR or LF is kept as part of the field, and so are commas and line ends inside quotes. The record
// 1,\N,"a""b" gives the text 1, a null and the text a"b. Text after the last CR LF is not
// returned, so the input must end with one.
QList<QList<CsvField>> ParseCsv(const QByteArray& in) {
    QList<QList<CsvField>> records;
    QList<CsvField> fields;
    CsvField f;
    // quoted is the state at the current byte. wasQuoted stays set until the field ends, because a
    // quoted \N is text and only a bare one is null.
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char ch = in[i];
        if (quoted) {
            if (ch != '"') f.text += ch;
            else if (i + 1 < in.size() && in[i + 1] == '"') f.text += in[++i];
            else quoted = false;
        } else if (ch == '"') {
            quoted = wasQuoted = true;
        } else if (ch == ',' || (ch == '\r' && i + 1 < in.size() && in[i + 1] == '\n')) {
            f.null = !wasQuoted && f.text == "\\N";
            // Hands over the finished field and leaves f empty for the next one, with its null
            // flag cleared.
            fields.append(std::exchange(f, {}));
            wasQuoted = false;
            if (ch == '\r') {
                records.append(std::exchange(fields, {}));
                // Steps over the LF of the pair, which would otherwise begin the next record's
                // first field.
                ++i;
            }
        } else {
            f.text += ch;
        }
    }
    return records;
}

// A value read back by the engine, written as the fixtures' CSVs write the Jet value.
QByteArray CsvText(const ColumnInfo& c, const QVariant& v) {
    // The texts must match the CSV files byte for byte, so a change of format here needs the same
    // change in the fixtures.
    switch (c.kind) {
    case FieldKind::Boolean: return v.toBool() ? "1" : "0";
    // The shortest digits that read back as the same double.
    case FieldKind::Float: return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Four decimals, including trailing zeros: -3.5 is written as -3.5000.
    case FieldKind::Currency: return QByteArray::number(v.toDouble(), 'f', 4);
    case FieldKind::DateTime: return v.toDateTime().toString(u"yyyy-MM-ddTHH:mm:ss").toLatin1();
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob: return "0x" + v.toByteArray().toHex();
    default: return v.toString().toUtf8();
    }
}

// The field kind, length and read-only flag the schema description's Jet column must give.
QString ExpectedColumn(const QJsonObject& o) {
    // Works out the column from the description file alone, without asking either engine, so
    // tables() has a second source to check against.
    const QString type = o["type"].toString();
    const bool fixed = o["fixedLength"].toBool();
    ColumnInfo c;
    c.name = o["name"].toString();
    static const QHash<QString, FieldKind> kinds{
        {"memo", FieldKind::Memo},    {"byte", FieldKind::Word},       {"integer", FieldKind::Smallint},
        {"long", FieldKind::Integer}, {"boolean", FieldKind::Boolean}, {"currency", FieldKind::Currency},
        {"float", FieldKind::Float},  {"double", FieldKind::Float},    {"datetime", FieldKind::DateTime},
        {"ole", FieldKind::Blob},     {"repid", FieldKind::Guid},      {"numeric", FieldKind::BCD}};
    // A type name that is not in the table becomes Unknown, which then shows up in the comparison.
    c.kind = kinds.value(type, FieldKind::Unknown);
    if (type == u"text") {
        c.kind = fixed ? FieldKind::FixedChar : FieldKind::String;
        // The description gives bytes and Jet text takes two per character, so a size of 100 is a
        // length of 50.
        c.size = o["size"].toInt() / 2;
    } else if (type == u"binary") {
        c.kind = fixed ? FieldKind::Bytes : FieldKind::VarBytes;
        c.size = o["size"].toInt();
    } else if (type == u"numeric") {
        c.precision = o["precision"].toInt();
        c.scale = o["scale"].toInt();
    } else if (o["autoLong"].toBool()) {
        // Replaces the Integer that the type "long" gave above; the engine reports an autonumber
        // as a kind of its own that cannot be written.
        c.kind = FieldKind::AutoInc;
        c.readOnly = true;
    }
    return ColumnKey(c);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be read gives empty bytes, which the callers' comparisons then show as a
    // difference.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A copy of jet4-large.mdb whose data page in the middle of the file claims more rows than a
// page holds: the file opens, and reading fails part of the way through the rows.
QByteArray DamagedMidway() {
    QByteArray bytes = ReadFile(kFixtures + "/jet4-large.mdb");
    std::vector<qsizetype> dataPages;
    // The first byte of a 4096-byte page tells its kind; 0x01 marks a data page.
    for (qsizetype p = 0; p * 4096 < bytes.size(); ++p)
        if (bytes[p * 4096] == 0x01) dataPages.push_back(p);
    // The middle data page is chosen so that rows before it are read and written first, and the
    // failure comes with the output half done.
    const qsizetype at = dataPages[dataPages.size() / 2] * 4096 + 12;
    // Bytes 12 to 19 of the page cover the row count and, as the slot table starts at byte 14, the
    // first three slots.
    for (int i = 0; i < 8; ++i) bytes[at + i] = char(0xFF);
    return bytes;
}

}  // namespace

// columnTypes calls the column mapping directly; the other tests run the built tool on a fixture
// or a made-up file and look at what it leaves in a temporary directory. Results are read through
// the program's engines, through the sqlite3 shell, or both, so a file that only one of them
// accepts does not pass.
class TestJetToSqlite : public QObject {
    Q_OBJECT

private slots:
    // Has to succeed before the tests call OpenDatabase, and is undone once after the last of
    // them.
    void initTestCase() { QVERIFY(InitializeEngines()); }
    void cleanupTestCase() { FinalizeEngines(); }
    void columnTypes_data();
    void columnTypes();
    void registerQueries_data();
    void registerQueries();
    void tables_data();
    void tables();
    void keys_data();
    void keys();
    void editedRegisterStaysSound();
    void commandLine_data();
    void commandLine();
    void failureLeavesOut_data();
    void failureLeavesOut();
    void force();
    void interrupted();
    void progress();
};

// Lets a Jet type be a column of test data, passed through addColumn and QFETCH.
Q_DECLARE_METATYPE(tv::JetType)

void TestJetToSqlite::columnTypes_data() {
    QTest::addColumn<JetType>("type");
    QTest::addColumn<int>("length");        // bytes; for numeric the precision
    QTest::addColumn<bool>("fixedOrAuto");  // fixed length, or for long an autonumber row key
    QTest::addColumn<QVariant>("stored");   // the cell: qlonglong (i), double (d), QByteArray (text/bytes)
    QTest::addColumn<QString>("column");    // the kind and length the engine reports
    QTest::addColumn<QVariant>("read");     // the value it reads back
    // An invalid variant stands for a null cell, both as the stored value and as the one read
    // back.
    const QVariant null;
    QTest::newRow("yes/no") << JetType::Boolean << 0 << false << QVariant(1LL) << "Boolean(0,0,0)" << QVariant(true);
    QTest::newRow("byte") << JetType::Byte << 1 << false << QVariant(255LL) << "Word(0,0,0)" << QVariant(255LL);
    // The lowest value of a 16-bit integer, to show that the sign survives.
    QTest::newRow("integer") << JetType::Integer << 2 << false << QVariant(-32768LL) << "Smallint(0,0,0)"
                             << QVariant(-32768LL);
    QTest::newRow("long") << JetType::Long << 4 << false << QVariant(-7LL) << "Integer(0,0,0)" << QVariant(-7LL);
    QTest::newRow("autonumber row key") << JetType::Long << 4 << true << QVariant(42LL) << "AutoInc(0,0,0) read-only"
                                        << QVariant(42LL);
    // Jet keeps currency as a whole number of ten-thousandths: -35000 / 10000 is -3.5.
    QTest::newRow("currency") << JetType::Currency << 8 << false << QVariant(-35000LL) << "Currency(0,0,0)"
                              << QVariant(-3.5);
    QTest::newRow("single") << JetType::Single << 4 << false << QVariant(double(0.25f)) << "Float(0,0,0)" << QVariant(0.25);
    QTest::newRow("double") << JetType::Double << 8 << false << QVariant(444.555) << "Float(0,0,0)" << QVariant(444.555);
    // Day 0 is 30 December 1899, so 1.5 is noon on the 31st.
    QTest::newRow("date and time") << JetType::DateTime << 8 << false << QVariant(1.5) << "DateTime(0,0,0)"
                                   << QVariant(QDateTime(QDate(1899, 12, 31), QTime(12, 0)));
    // Three million days reach past the year 10000, where the usual four-digit year no longer
    // fits; the count of days comes back as text instead of a date.
    QTest::newRow("date past 9999 keeps its days")
        << JetType::DateTime << 8 << false << QVariant(3.0e6) << "DateTime(0,0,0)" << QVariant(QStringLiteral("3000000"));
    // The length is in bytes of Jet text, two per character, so 100 gives String(50). The stored
    // bytes are UTF-8.
    QTest::newRow("text") << JetType::Text << 100 << false << QVariant(QByteArray("Ан-2")) << "String(50,0,0)"
                          << QVariant(QStringLiteral("Ан-2"));
    QTest::newRow("empty text") << JetType::Text << 100 << false << QVariant(QByteArray("")) << "String(50,0,0)"
                                << QVariant(QString(""));
    QTest::newRow("null text") << JetType::Text << 100 << false << null << "String(50,0,0)" << null;
    // The column's declared type must not have numeric affinity, or SQLite would turn this into 7
    // and lose the zeros.
    QTest::newRow("text of digits") << JetType::Text << 20 << false << QVariant(QByteArray("007")) << "String(10,0,0)"
                                    << QVariant(QStringLiteral("007"));
    QTest::newRow("fixed text") << JetType::Text << 2 << true << QVariant(QByteArray("Y")) << "FixedChar(1,0,0)"
                                << QVariant(QStringLiteral("Y"));
    QTest::newRow("memo of digits") << JetType::Memo << 0 << false << QVariant(QByteArray("0123")) << "Memo(0,0,0)"
                                    << QVariant(QStringLiteral("0123"));
    QTest::newRow("replication id") << JetType::Guid << 16 << false
                                    << QVariant(QByteArray("{0000002A-0000-0000-0000-000000000000}")) << "Guid(0,0,0)"
                                    << QVariant(QStringLiteral("{0000002A-0000-0000-0000-000000000000}"));
    // A double holds whole numbers exactly only up to about 16 digits, so this value must not pass
    // through one on its way in or out.
    QTest::newRow("numeric, 18 digits") << JetType::Numeric << 18 << false << QVariant(QByteArray("-123456789012345678"))
                                        << "BCD(0,18,0)" << QVariant(QStringLiteral("-123456789012345678"));
    // Too long for a 64-bit integer as well, so only text keeps all its digits.
    QTest::newRow("numeric, 28 digits") << JetType::Numeric << 28 << false
                                        << QVariant(QByteArray("123456789012345678901234.5678")) << "BCD(0,28,4)"
                                        << QVariant(QStringLiteral("123456789012345678901234.5678"));
    // One digit more than the 15 a double is sure to keep. SQLite's numeric affinity accepts a
    // conversion that preserves 15, so this is where a last digit could be lost unnoticed.
    QTest::newRow("numeric, 16 significant digits")
        << JetType::Numeric << 28 << false << QVariant(QByteArray("123456789012.3456")) << "BCD(0,28,4)"
        << QVariant(QStringLiteral("123456789012.3456"));
    // Trailing zeros of the scale are not kept: 3.2500 reads back as 3.25.
    QTest::newRow("numeric, fraction") << JetType::Numeric << 10 << false << QVariant(QByteArray("3.2500")) << "BCD(0,10,4)"
                                       << QVariant(QStringLiteral("3.25"));
    // Holds a zero byte, so the value survives only if its length is passed along and not found by
    // looking for an end mark.
    QTest::newRow("binary") << JetType::Binary << 4 << false << QVariant(QByteArray("\x00\x01", 2)) << "VarBytes(4,0,0)"
                            << QVariant(QByteArray("\x00\x01", 2));
    QTest::newRow("fixed binary") << JetType::Binary << 2 << true << QVariant(QByteArray("\xff\x00", 2)) << "Bytes(2,0,0)"
                                  << QVariant(QByteArray("\xff\x00", 2));
    QTest::newRow("OLE") << JetType::Ole << 0 << false << QVariant(QByteArray("\x15\x1c", 2)) << "Blob(0,0,0)"
                         << QVariant(QByteArray("\x15\x1c", 2));
}

// Each Jet type's declared type gives the engine the field kind and length, and the value
// stored for a cell reads back as the Jet value.
void TestJetToSqlite::columnTypes() {
    QFETCH(JetType, type);
    QFETCH(int, length);
    QFETCH(bool, fixedOrAuto);
    QFETCH(QVariant, stored);
    QFETCH(QString, column);
    QFETCH(QVariant, read);
    JetColumn c;
    c.name = QStringLiteral("v");
    c.type = type;
    c.length = length;
    // The one flag in the data means autonumber for a long column and fixed length for the other
    // types, and is split here.
    c.fixed = fixedOrAuto && type != JetType::Long;
    c.autoLong = fixedOrAuto && type == JetType::Long;
    if (type == JetType::Numeric) {
        c.precision = length;
        // Matches the numeric rows of the data: 28 and 10 digits have four decimals, 18 digits
        // have none. A new numeric row has to fit this rule or extend it.
        c.scale = length > 18 || length == 10 ? 4 : 0;
    }
    const jet2sqlite::ColumnRole role = c.autoLong ? jet2sqlite::ColumnRole::RowKey : jet2sqlite::ColumnRole::Plain;
    auto db = SqliteConnection::OpenMemory();
    // The declared type is all the engine has to recover the Jet kind and length from, so it is
    // tried in a real table.
    db->Exec(QStringLiteral("CREATE TABLE t (v %1)").arg(jet2sqlite::DeclaredType(c, role)));
    // Kept in a local variable because the cell only points at these bytes, which must last until
    // the insert has run.
    const QByteArray bytes = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : QByteArray();
    // The members are filled from the same variant; where it has no such reading, the number is 0
    // and the bytes are empty.
    jet2sqlite::CellView cell{!stored.isValid(), stored.toLongLong(), stored.toDouble(), bytes.constData(),
                              int(bytes.size())};
    sqlite3_stmt* insert = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db->Handle(), "INSERT INTO t VALUES (?)", -1, &insert, nullptr), SQLITE_OK);
    QCOMPARE(jet2sqlite::BindCell(insert, 1, c, cell), SQLITE_OK);
    QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    auto s = db->Execute(QStringLiteral("SELECT v FROM t"), {});
    QCOMPARE(ColumnKey(s->Columns()[0]), QStringLiteral("v ") + column);
    QCOMPARE(CellKey(s->Value(0, 0)), CellKey(read));
}

void TestJetToSqlite::registerQueries_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("searches");
    // The empty search becomes the pattern %%. Lower-case Cyrillic tests case rules outside ASCII,
    // and the underscore and the quote test characters with a meaning in SQL; both files must
    // treat them alike.
    const QStringList searches{"", "ссср", "RA-0", "_", "'", "07845"};
    QTest::newRow("jet4-small") << "jet4-small.mdb" << searches;
    QTest::newRow("jet4-large") << "jet4-large.mdb" << QStringList{"", "ra-6", "Ссср-1"};
    QTest::newRow("jet4-no-producer") << "jet4-no-producer.mdb" << searches;
}

// The model list, the items of every model (also typed in another case, and one that is not
// there), and the searches give the same columns and rows on both files.
void TestJetToSqlite::registerQueries() {
    QFETCH(QString, file);
    QFETCH(QStringList, searches);
    QTemporaryDir dir;
    const QString mdb = kFixtures + u'/' + file;
    const QString out = Convert(mdb, dir.path());
    QVERIFY(!out.isEmpty());
    auto jet = OpenDatabase(mdb);
    auto sqlite = OpenDatabase(out);
    const QString listQuery = tv::test::ModelListQuery();
    const Result models = Query(*jet, listQuery);
    // The list is compared in order, because the user sees it in the order the engine returns. The
    // item queries below are compared as unordered sets of rows.
    CompareResults(models, Query(*sqlite, listQuery), true);
    QStringList values{"Нет такого", "Ан-2"};
    // When the model list cannot be read from this file, a query without rows takes its place and
    // only the two fixed values above are tried.
    auto list = jet->Execute(models.error.isEmpty() ? listQuery : QStringLiteral("select 1 where 0"), {});
    for (int r = 0; r < list->RowCount(); ++r) {
        values.append(list->Value(r, 0).toString());
        // The same model in capitals, Cyrillic letters included, must find the same items in both
        // files.
        values.append(list->Value(r, 0).toString().toUpper());
    }
    for (const QString& v : values)
        CompareResults(Query(*jet, kItemsOfModelQuery, v), Query(*sqlite, kItemsOfModelQuery, v), false);
    for (const QString& s : searches) {
        const QString pattern = u'%' + s + u'%';
        CompareResults(Query(*jet, kItemsByHistoryQuery, pattern), Query(*sqlite, kItemsByHistoryQuery, pattern), false);
    }
}

void TestJetToSqlite::tables_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("schema");  // empty when there is no description
    // This fixture has no description file, so its columns are checked against the Jet engine
    // only.
    QTest::newRow("jet4-small") << kFixtures + "/jet4-small.mdb"
                                << "items" << kFixtures + "/jet4-small.csv"
                                << "";
    QDir access(kFixtures + "/access");
    // File names carry the table: testV2003.Table1.csv belongs to Table1 of testV2003.mdb and is
    // described by testV2003.Table1.schema.json. A CSV file added to the directory becomes a test
    // row without a change here.
    for (const QString& csv : access.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
        const QStringList parts = csv.split(u'.');
        QTest::newRow(qPrintable(csv)) << access.filePath(parts[0] + ".mdb") << parts[1] << access.filePath(csv)
                                       << access.filePath(parts[0] + u'.' + parts[1] + ".schema.json");
    }
}

// Every column has the field kind and length the Jet engine reports for the same table, and
// every cell the Jet value.
void TestJetToSqlite::tables() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, csv);
    QFETCH(QString, schema);
    QTemporaryDir dir;
    const QString out = Convert(file, dir.path());
    QVERIFY(!out.isEmpty());
    auto db = OpenDatabase(out);
    auto s = db->Execute(QStringLiteral("select * from \"%1\"").arg(table), {});
    {
        auto jet = OpenDatabase(file);
        auto j = jet->Execute(QStringLiteral("select * from \"%1\"").arg(table), {});
        QCOMPARE(s->ColumnCount(), j->ColumnCount());
        for (int c = 0; c < s->ColumnCount(); ++c)
            QCOMPARE(ColumnKey(s->Columns()[size_t(c)]), ColumnKey(j->Columns()[size_t(c)]));
    }
    if (!schema.isEmpty()) {
        const QJsonArray columns = QJsonDocument::fromJson(ReadFile(schema)).object()["columns"].toArray();
        // The counts must agree before the loop uses the same index on both sides.
        QCOMPARE(qsizetype(s->ColumnCount()), columns.size());
        for (int c = 0; c < s->ColumnCount(); ++c)
            QCOMPARE(ColumnKey(s->Columns()[size_t(c)]), ExpectedColumn(columns[c].toObject()));
    }
    const QList<QList<CsvField>> want = ParseCsv(ReadFile(csv));
    // The first record holds the column names, so 61 records mean 60 rows, and row r is found in
    // record r + 1.
    QCOMPARE(qsizetype(s->RowCount()), want.size() - 1);
    for (int c = 0; c < s->ColumnCount(); ++c) QCOMPARE(s->Columns()[size_t(c)].name.toUtf8(), want[0][c].text);
    for (int r = 0; r < s->RowCount(); ++r) {
        for (int c = 0; c < s->ColumnCount(); ++c) {
            const CsvField& w = want[r + 1][c];
            const QVariant v = s->Value(r, c);
            QByteArray got = v.isValid() ? CsvText(s->Columns()[size_t(c)], v) : QByteArray("\\N");
            // The CSV for this table has dates without a time, so the nine characters of
            // "T00:00:00" are cut off.
            if (table == u"items" && v.isValid() && s->Columns()[size_t(c)].kind == FieldKind::DateTime)
                got.chop(9);  // date only
            // The second condition tells a real null from a text that happens to be \N, which look
            // the same once written out.
            if (got != (w.null ? QByteArray("\\N") : w.text) || v.isValid() == w.null)
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: got %3, want %4")
                                     .arg(r)
                                     .arg(s->Columns()[size_t(c)].name, QString::fromUtf8(got), QString::fromUtf8(w.text))));
        }
    }
    QCOMPARE(Shell(out, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

void TestJetToSqlite::keys_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("rowKey");       // the column that is the rowid, or empty
    // The form is that of the text built in keys(): Table1_CD_AGENTE 0 CD_AGENTE- is a non-unique
    // index on one column, and the minus marks it as descending. Names start with the table's
    // name.
    QTest::addColumn<QStringList>("indexes");  // "name unique? columns" of the recreated indexes
    QTest::newRow("autonumber key, text index left out") << "jet4-small.mdb"
                                                         << "items"
                                                         << "id" << QStringList{};
    QTest::newRow("long keys, two foreign-key indexes")
        << "access/indexTestV2003.mdb"
        << "Table1"
        << "id" << QStringList{"Table1_Table2Table1 0 otherfk1", "Table1_Table3Table1 0 otherfk2"};
    QTest::newRow("text primary key left out") << "access/testV2003.mdb"
                                               << "Table1"
                                               << "" << QStringList{};
    // A replication id cannot be SQLite's row key, so the primary key is kept as a unique index
    // and no row key is expected.
    QTest::newRow("replication-id primary key") << "access/testV2003.mdb"
                                                << "Table4"
                                                << "" << QStringList{"Table4_PrimaryKey 1 data"};
    QTest::newRow("descending index") << "access/compIndexTestV2003.mdb"
                                      << "Table1"
                                      << "" << QStringList{"Table1_CD_AGENTE 0 CD_AGENTE-"};
    QTest::newRow("unique long index, unique text index left out")
        << "access/test2V2000.mdb"
        << "MSP_PROJECTS"
        << "" << QStringList{"MSP_PROJECTS_I_MSP_PROJECTS 1 PROJ_ID"};
    QTest::newRow("date index kept, text indexes left out") << "access/fixedTextTestV2000.mdb"
                                                            << "users"
                                                            << "i_user_id" << QStringList{"users_Users2_9_idx 0 d_stamp_"};
}

// The primary key of one long column is the row key: the engine's rows carry its value as
// their key and can be written back. No index of the file is ordered by a text rule.
void TestJetToSqlite::keys() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, rowKey);
    QFETCH(QStringList, indexes);
    QTemporaryDir dir;
    const QString out = Convert(kFixtures + u'/' + file, dir.path());
    QVERIFY(!out.isEmpty());
    const QString q = QStringLiteral("'%1'").arg(table);
    // pk is the column's place in the primary key, counted from 1. A table without one prints
    // nothing, which equals the empty rowKey.
    QCOMPARE(Shell(out, "SELECT name FROM pragma_table_info(" + q + ") WHERE pk = 1"), rowKey);
    QStringList got;
    for (const QString& line : Shell(out, "SELECT name || ' ' || \"unique\" FROM pragma_index_list(" + q + ") ORDER BY name")
                                   .split(u'\n', Qt::SkipEmptyParts)) {
        QStringList columns;
        // Cuts off the last word, the unique flag, and keeps the rest, so an index name may
        // contain spaces.
        const QString index = QStringLiteral("'%1'").arg(line.section(u' ', 0, -2));
        // xinfo also lists the row key that SQLite appends to an index; the key filter leaves that
        // out, and seqno keeps the columns in index order.
        for (const QString& c :
             Shell(out, "SELECT name || iif(desc, '-', '') FROM pragma_index_xinfo(" + index + ") WHERE key ORDER BY seqno")
                 .split(u'\n'))
            columns.append(c);
        got.append(line + u' ' + columns.join(u','));
    }
    QCOMPARE(got, indexes);
    // Text comparison in the program differs from SQLite's own, so an index that relies on another
    // collation could not be used by the plain shell. The count covers the table's key columns in
    // all its indexes.
    QCOMPARE(Shell(out, "SELECT count(*) FROM pragma_index_list(" + q +
                            ") il, pragma_index_xinfo(il.name) x "
                            "WHERE x.key AND x.coll <> 'BINARY'"),
             QStringLiteral("0"));
    // Without a row key, the check of the engine's keys below has nothing to compare with.
    if (rowKey.isEmpty()) return;
    auto db = OpenDatabase(out);
    auto s = db->Execute(QStringLiteral("select * from \"%1\"").arg(table), {});
    QVERIFY(s->CanModify());
    // Compares with column 0, so a table added to the data with a row key must have that column
    // first.
    for (int r = 0; r < s->RowCount(); ++r) QCOMPARE(s->RowKey(r), s->Value(r, 0).toLongLong());
}

// After the program's engine changes a model's case and adds an airframe, the plain shell
// finds the file sound and the new row got the next autonumber.
void TestJetToSqlite::editedRegisterStaysSound() {
    QTemporaryDir dir;
    const QString out = Convert(kFixtures + "/jet4-small.mdb", dir.path());
    QVERIFY(!out.isEmpty());
    {
        // The block closes the engine's connection before the shell opens the file, so the shell
        // sees the finished changes.
        auto db = OpenDatabase(out);
        auto s = db->Execute(kItemsOfModelQuery, {{QString(), QStringLiteral("ан-2")}});
        QVERIFY(s->RowCount() > 1);
        // Changes are pairs of column index and value; column 1 is producer, as the shell's query
        // at the end confirms.
        db->UpdateRow(*s, 0, {{1, QStringLiteral("АН-2")}});
        // Inserted at position 0 of the result, so the new key can be read from row 0. The fixture
        // has 60 rows, hence 61.
        db->InsertRow(*s, 0, {{1, QStringLiteral("Як-40")}});
        QCOMPARE(s->Value(0, 0).toLongLong(), 61);
    }
    QCOMPARE(Shell(out, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(Shell(out, QStringLiteral("SELECT producer FROM items WHERE id = 61")), QStringLiteral("Як-40"));
}

void TestJetToSqlite::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::newRow("nothing") << QStringList{} << 2;
    QTest::newRow("no OUT") << QStringList{"a.mdb"} << 2;
    QTest::newRow("three files") << QStringList{"a.mdb", "b", "c"} << 2;
    QTest::newRow("unknown option") << QStringList{"--replace", "a.mdb", "b"} << 2;
    // There are two arguments here, but an empty name counts as a wrong command line and not as a
    // failed conversion.
    QTest::newRow("empty OUT") << QStringList{"a.mdb", ""} << 2;
    QTest::newRow("help") << QStringList{"--help"} << 0;
}

void TestJetToSqlite::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QTemporaryDir dir;
    QProcess p;
    // Relative names would be created in this empty directory, so the listing at the end shows
    // whether a refused command line wrote something.
    p.setWorkingDirectory(dir.path());
    p.start(kTool, args);
    p.waitForFinished(-1);
    QCOMPARE(p.exitCode(), code);
    // Help that was asked for goes to standard output; the same text after a mistake goes to
    // standard error.
    QVERIFY((code == 0 ? p.readAllStandardOutput() : p.readAllStandardError()).contains("usage: jet-to-sqlite"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

void TestJetToSqlite::failureLeavesOut_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("outExists");  // OUT is there before, and --force is given
    QTest::addColumn<QByteArray>("message");
    const QByteArray damaged = DamagedMidway();
    QTest::newRow("not a Jet file") << QByteArray("hello\n") << false << QByteArray("not a Jet database");
    QTest::newRow("empty file") << QByteArray() << false << QByteArray("not a Jet database");
    QTest::newRow("rows damaged midway") << damaged << false << QByteArray("damaged file");
    // The failure comes after writing has begun, so this shows that the old file is kept until the
    // new one is complete.
    QTest::newRow("rows damaged midway, --force") << damaged << true << QByteArray("damaged file");
}

// The reader's message names the file, the exit code is 1, and OUT is as it was: missing, or
// the old file; no temporary file is left beside it.
void TestJetToSqlite::failureLeavesOut() {
    QFETCH(QByteArray, input);
    QFETCH(bool, outExists);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString mdb = dir.filePath("in.mdb"), out = dir.filePath("out.sqlite");
    WriteFile(mdb, input);
    if (outExists) WriteFile(out, "old register");
    const Run r = RunTool(outExists ? QStringList{"--force", mdb, out} : QStringList{mdb, out});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("Cannot open database '" + mdb.toUtf8() + "': " + message), r.err.constData());
    // Listed in name order, as the directory listing is sorted. Hidden files are included there
    // because the tool's temporary file starts with a dot.
    QStringList left{"in.mdb"};
    if (outExists) left.append("out.sqlite");
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), left);
    if (outExists) QCOMPARE(ReadFile(out), QByteArray("old register"));
}

// An existing OUT is kept without --force and replaced with it; a directory is never replaced.
void TestJetToSqlite::force() {
    QTemporaryDir dir;
    const QString mdb = kFixtures + "/jet4-small.mdb", out = dir.filePath("out.sqlite");
    WriteFile(out, "old register");
    Run r = RunTool({mdb, out});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("already exists (--force replaces it)"), r.err.constData());
    QCOMPARE(ReadFile(out), QByteArray("old register"));
    r = RunTool({"-f", mdb, out});
    QCOMPARE(r.code, 0);
    QCOMPARE(Shell(out, QStringLiteral("SELECT count(*) FROM items")), QStringLiteral("60"));
    // The process's mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    QCOMPARE(stat(QFile::encodeName(out).constData(), &st), 0);
    // With a mask of 022 this expects 0644.
    QCOMPARE(st.st_mode & 0777, 0666 & ~mask);  // as any new file, not the temporary file's 0600
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QCOMPARE(RunTool({"--force", mdb, dir.filePath("sub")}).code, 1);
    // Giving the input as its own output is refused too, so the fixture is not overwritten.
    QCOMPARE(RunTool({mdb, mdb}).code, 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             (QStringList{"out.sqlite", "sub"}));
}

// Stopped by SIGTERM while the temporary file exists, the tool leaves nothing behind.
void TestJetToSqlite::interrupted() {
    QTemporaryDir dir;
    QProcess p;
    // The large fixture keeps the tool busy long enough for its temporary file to be noticed.
    p.start(kTool, {kFixtures + "/jet4-large.mdb", dir.filePath("out.sqlite")});
    QVERIFY(p.waitForStarted(-1));
    bool seen = false;
    // Waits a millisecond at a time and looks for the temporary file in between; the loop ends
    // when the file is seen or the tool finishes.
    while (!seen && !p.waitForFinished(1))
        seen = !QDir(dir.path()).entryList({".out.sqlite.*"}, QDir::Files | QDir::Hidden).isEmpty();
    if (!seen) QSKIP("the conversion ended before its temporary file was seen");
    ::kill(pid_t(p.processId()), SIGTERM);
    p.waitForFinished(-1);
    // Qt reports a process ended by a signal as crashed. The tool must therefore clean up and
    // still die from SIGTERM, not turn it into an ordinary exit code.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// On a terminal the count of rows done and in all is shown as it grows; otherwise nothing is
// written.
void TestJetToSqlite::progress() {
    QTemporaryDir dir;
    const QString mdb = kFixtures + "/jet4-large.mdb";
    // Standard error is a pipe in this run and a pseudo-terminal in the next, which is the only
    // difference between the two.
    Run r = RunTool({mdb, dir.filePath("a.sqlite")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    r = RunTool({mdb, dir.filePath("b.sqlite")}, true);
    QCOMPARE(r.code, 0);
    // Each count starts with a carriage return to overwrite the one before. The terminal turns the
    // final line feed into CR LF, hence the ending.
    QVERIFY2(r.err.startsWith("\rrows ") && r.err.endsWith("\rrows 100000 / 100000\r\n"), r.err.constData());
    qlonglong last = -1;
    // Removes that CR LF and splits at the carriage returns. The text begins with one, so the
    // first piece is empty and the loop skips it.
    const QList<QByteArray> lines = r.err.chopped(2).split('\r');
    // Besides the empty piece there must be at least three counts, which shows that progress was
    // reported along the way and not just at the end.
    QVERIFY(lines.size() > 3);
    for (const QByteArray& line : lines.mid(1)) {
        QVERIFY2(line.startsWith("rows ") && line.endsWith(" / 100000"), line.constData());
        // Cuts off "rows " and takes the text up to the next space: "rows 500 / 100000" gives 500.
        const qlonglong done = line.mid(5).split(' ')[0].toLongLong();
        // Strictly growing, so repeating a count fails; starting from -1 allows a first count of
        // 0.
        QVERIFY(done > last);
        last = done;
    }
}

QTEST_GUILESS_MAIN(TestJetToSqlite)
#include "test_jet_to_sqlite.moc"
