// The Jet reader against the expected rows and column descriptions of the register files:
// every row and column of every table of every fixture database, cell by cell.
#include "data/jet/format/JetCsv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace tv;

namespace {

// Compares the reader's output with files stored beside the databases. For rows, Export turns a
// table into CSV text, ReadExpected loads the stored text, and ParseCsv splits both the same way,
// so a mismatch can be reported by row and column. Column descriptions are checked against JSON
// files through TypeName, and table names against lists written out below. The paths start at this
// folder.
const QString kRegisters = QStringLiteral(TALVORENT_FIXTURES_DIR);

// Splits CSV text into records of raw fields (quotes kept, so "" and \N stay apart).
QList<QList<QByteArray>> ParseCsv(const QByteArray& text) {
    // A record is added only at a CRLF outside quotes, so the text must end in CRLF for its last
    // record to be returned. A lone line feed stays in its field.
    QList<QList<QByteArray>> records;
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (quoted) {
            // A quote ends the quoted part unless another quote follows it.
            quoted = !(ch == '"' && (i + 1 >= text.size() || text[i + 1] != '"'));
            // Takes both quotes of a doubled pair, so the second is not read as a closing one. The
            // pair stays doubled: "a""b" comes out as "a""b", not as a"b.
            if (ch == '"' && quoted) field += text[++i];
            field += ch == '"' && !quoted ? QByteArray("\"") : QByteArray(1, ch);
        } else if (ch == '"') {
            quoted = true;
            field += ch;
        } else if (ch == ',') {
            // The exchange hands over the finished field and leaves an empty one, so two commas in
            // a row give an empty field.
            fields.append(std::exchange(field, {}));
        } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields.append(std::exchange(field, {}));
            records.append(std::exchange(fields, {}));
            ++i;
        } else {
            field += ch;
        }
    }
    return records;
}

QByteArray Export(const QString& file, const QString& table) {
    JetDatabase db(file);
    QByteArray out;
    // The pieces are joined before any parsing, so it does not matter where the writer splits
    // them.
    JetWriteCsv(db, table, [&](const QByteArray& piece) { out += piece; });
    return out;
}

// Gives empty bytes when the file cannot be opened or gzip does not start; rows() rejects that
// before comparing. Compressed files need a gzip program on the path.
QByteArray ReadExpected(const QString& path) {
    if (path.endsWith(QLatin1String(".gz"))) {
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
        gzip.waitForFinished(60000);
        return gzip.readAllStandardOutput();
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// mdb-reader's name for a Jet column type.
QString TypeName(JetType t) {
    switch (t) {
    case JetType::Boolean: return QStringLiteral("boolean");
    case JetType::Byte: return QStringLiteral("byte");
    case JetType::Integer: return QStringLiteral("integer");
    case JetType::Long: return QStringLiteral("long");
    case JetType::Currency: return QStringLiteral("currency");
    case JetType::Single: return QStringLiteral("float");
    case JetType::Double: return QStringLiteral("double");
    case JetType::DateTime: return QStringLiteral("datetime");
    case JetType::Binary: return QStringLiteral("binary");
    case JetType::Text: return QStringLiteral("text");
    case JetType::Ole: return QStringLiteral("ole");
    case JetType::Memo: return QStringLiteral("memo");
    case JetType::Guid: return QStringLiteral("repid");
    case JetType::Numeric: return QStringLiteral("numeric");
    }
    // Reached only by a value outside the cases above. The empty name then fails the comparison in
    // schema().
    return {};
}

}  // namespace

// Qt Test pairs each slot with the one of the same name ending in _data, and runs it once per row
// added there. The names and types in QFETCH must match those given to addColumn.
class TestJetOracle : public QObject {
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void schema_data();
    void schema();
    void tableNames_data();
    void tableNames();
};

void TestJetOracle::rows_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("dateOnly");  // expected date/times written as YYYY-MM-DD (midnight)
    QTest::newRow("jet4-small") << kRegisters + "/jet4-small.mdb"
                                << "items" << kRegisters + "/jet4-small.csv" << true;
    QTest::newRow("jet4-large") << kRegisters + "/jet4-large.mdb"
                                << "items" << kRegisters + "/jet4-large.csv.gz" << true;
    // Files Access wrote: Access 2000 to 2003 (Jet 4.0) and Access 97 (Jet 3).
    for (const QString& folder : {QStringLiteral("access"), QStringLiteral("access97")}) {
        QDir access(kRegisters + "/" + folder);
        for (const QString& csv : access.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
            // The file name carries the database and the table: testV2003.Table1.csv stands for
            // Table1 of testV2003.mdb. A table name with a dot in it would be cut at the dot.
            QStringList parts = csv.split(u'.');
            QTest::newRow(qPrintable(csv))
                << access.filePath(parts[0] + ".mdb") << parts[1] << access.filePath(csv) << false;
        }
    }
}

void TestJetOracle::rows() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QString, expected);
    QFETCH(bool, dateOnly);
    QList<QList<QByteArray>> want = ParseCsv(ReadExpected(expected));
    QList<QList<QByteArray>> got = ParseCsv(Export(file, table));
    // Without this, an expected file that could not be read would match an empty export.
    QVERIFY(!want.isEmpty());
    QCOMPARE(got.size(), want.size());
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"));
    for (qsizetype r = 0; r < want.size(); ++r) {
        // A failed QCOMPARE leaves the function, so the indexing of got below stays in range.
        QCOMPARE(got[r].size(), want[r].size());
        for (qsizetype c = 0; c < want[r].size(); ++c) {
            QByteArray w = want[r][c];
            // Widens a bare date to the exported form: 2004-05-06 becomes 2004-05-06T00:00:00.
            // Record 0 holds the column names and is left alone.
            if (dateOnly && r > 0 && date.match(QString::fromLatin1(w)).hasMatch()) w += "T00:00:00";
            if (got[r][c] != w)
                QFAIL(
                    qPrintable(QStringLiteral("row %1, column %2 (%3): got %4, want %5")
                                   .arg(r)
                                   .arg(c)
                                   .arg(QString::fromUtf8(want[0][c]), QString::fromUtf8(got[r][c]), QString::fromUtf8(w))));
        }
    }
}

void TestJetOracle::schema_data() {
    QTest::addColumn<QString>("json");
    QDir access(kRegisters + "/access");
    for (const QString& f : access.entryList({QStringLiteral("*.schema.json")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(f)) << access.filePath(f);
}

void TestJetOracle::schema() {
    QFETCH(QString, json);
    QFile f(json);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    JetDatabase db(kRegisters + "/access/" + o["file"].toString());
    JetTableDef def = db.Table(o["table"].toString());
    QCOMPARE(qint64(def.rowCount), qint64(o["rowCount"].toInt()));
    QJsonArray columns = o["columns"].toArray();
    // Columns are matched by position, so the JSON must list them in the reader's order. Equal
    // counts keep the index below valid.
    QCOMPARE(qsizetype(def.columns.size()), columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QJsonObject want = columns[i].toObject();
        const JetColumn& c = def.columns[size_t(i)];
        QCOMPARE(c.name, want["name"].toString());
        QCOMPARE(TypeName(c.type), want["type"].toString());
        QCOMPARE(c.length, want["size"].toInt());
        QCOMPARE(c.nullable, want["nullable"].toBool());
        QCOMPARE(c.fixed, want["fixedLength"].toBool());
        QCOMPARE(c.autoLong, want["autoLong"].toBool());
        QCOMPARE(c.autoGuid, want["autoUUID"].toBool());
        // Precision and scale are compared for numeric columns only.
        if (c.type == JetType::Numeric) {
            QCOMPARE(c.precision, want["precision"].toInt());
            QCOMPARE(c.scale, want["scale"].toInt());
        }
    }
}

void TestJetOracle::tableNames_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("jet4-small") << "jet4-small.mdb" << QStringList{"items"};
    QTest::newRow("jet4-no-items") << "jet4-no-items.mdb" << QStringList{"planes"};
    QTest::newRow("testV2003") << "access/testV2003.mdb" << QStringList{"Table1", "Table2", "Table3", "Table4"};
    QTest::newRow("indexTestV2003") << "access/indexTestV2003.mdb" << QStringList{"Table1", "Table2", "Table3"};
    QTest::newRow("testV1997") << "access97/testV1997.mdb" << QStringList{"Table1", "Table2", "Table3", "Table4"};
}

void TestJetOracle::tableNames() {
    QFETCH(QString, file);
    QFETCH(QStringList, tables);
    QStringList names = JetDatabase(kRegisters + "/" + file).TableNames();
    // Sorting makes the result independent of catalog order, so the expected lists must be written
    // in sorted order.
    names.sort();
    QCOMPARE(names, tables);
}

QTEST_GUILESS_MAIN(TestJetOracle)
#include "test_jet_oracle.moc"
