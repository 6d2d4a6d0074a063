// Write-back of rows whose cells another program stored in forms the register's declared types
// do not describe: each such row can be changed and deleted as long as nobody else changed it,
// an edit of another column leaves the odd cell byte for byte, and a change made meanwhile by
// someone else is still noticed. Text that is not valid UTF-8 finds its rows when bound back.
#include "core/StoredText.h"
#include "core/Variant.h"
#include "data/ADO.h"
#include "data/engine/Engine.h"

#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace tv;

namespace {

// A register of two rows; the second holds the case's value. The first row's untyped column
// holds a whole number, so that column is read as whole numbers.
const char* const kSchema =
    "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, producer VARCHAR(50) COLLATE NOCASE, "
    "comment TEXT COLLATE NOCASE, built DATE, taken DATETIME, seats INTEGER, price CURRENCY, "
    "flag BOOLEAN, anything);"
    "INSERT INTO items(producer, comment, built, seats, anything) VALUES ('Ан-2', 'первый', '1961-04-12', 12, 7);";

// Runs sql on the file through a plain connection.
void Exec(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// "typeof:hex" of one stored cell, read through a plain connection.
QString StoredForm(const QString& file, const QString& column, int id) {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql =
        QStringLiteral("SELECT typeof(%1) || ':' || hex(%1) FROM items WHERE id = %2").arg(column).arg(id).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    QString form;
    if (sqlite3_step(st) == SQLITE_ROW) form = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return form;
}

// The columns of kSchema, in order.
enum Column { kId, kProducer, kComment, kBuilt, kTaken, kSeats, kPrice, kFlag, kAnything };

int RowOfKey(const Snapshot& s, qint64 key) {
    for (int r = 0; r < s.RowCount(); ++r)
        if (s.RowKey(r) == key) return r;
    return -1;
}

}  // namespace

class TestWriteGuard : public QObject {
    Q_OBJECT

private slots:
    void oddStoredForms_data();
    void oddStoredForms();
    void textNotUtf8FindsItsRows();
    void textNotUtf8BrowsedThroughTheDataSets();

private:
    QTemporaryDir dir_;
    int cases_ = 0;
};

void TestWriteGuard::oddStoredForms_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");  // SQL for the stored value
    QTest::addColumn<QString>("other");  // SQL for another stored value, as another writer would leave it
    QTest::newRow("text not UTF-8 (Windows-1251)") << "producer"
                                                   << "CAST(X'C0ED2D32' AS TEXT)"
                                                   << "CAST(X'C0ED2D3234' AS TEXT)";
    QTest::newRow("cut UTF-8 character") << "comment"
                                         << "CAST(X'D0' AS TEXT)"
                                         << "CAST(X'D1' AS TEXT)";
    QTest::newRow("leading byte-order mark") << "comment"
                                             << "CAST(X'EFBBBF6F6B' AS TEXT)"
                                             << "'ok'";
    QTest::newRow("blob in a text column") << "producer"
                                           << "X'0102FF'"
                                           << "X'0102FE'";
    QTest::newRow("blob in a whole-number column") << "seats"
                                                   << "X'0102'"
                                                   << "X'0103'";
    QTest::newRow("text in a whole-number column") << "seats"
                                                   << "'twelve'"
                                                   << "'thirteen'";
    QTest::newRow("whole number above 2^53") << "seats"
                                             << "9007199254740993"
                                             << "9007199254740992";
    QTest::newRow("whole number above 2^53 in a currency column") << "price"
                                                                  << "9007199254740993"
                                                                  << "9007199254740992";
    QTest::newRow("whole number in a currency column") << "price"
                                                       << "100"
                                                       << "101";
    QTest::newRow("empty text") << "comment"
                                << "''"
                                << "' '";
    QTest::newRow("empty blob in a text column") << "producer"
                                                 << "X''"
                                                 << "X'00'";
    QTest::newRow("infinity in a currency column") << "price"
                                                   << "9e999"
                                                   << "-9e999";
    QTest::newRow("yes/no stored as 5") << "flag"
                                        << "5"
                                        << "1";
    QTest::newRow("fraction in an untyped column") << "anything"
                                                   << "1.5"
                                                   << "1.25";
    QTest::newRow("whole fraction in an untyped column") << "anything"
                                                         << "5.0"
                                                         << "5";
    QTest::newRow("blob in an untyped column") << "anything"
                                               << "X'00FF'"
                                               << "X'00FE'";
    QTest::newRow("date in its own form") << "built"
                                          << "'1964-01-14'"
                                          << "'1964-01-15'";
    QTest::newRow("date and time in its own form, with milliseconds") << "taken"
                                                                      << "'1964-01-14 10:20:00.500'"
                                                                      << "'1964-01-14 10:20:00.501'";
    QTest::newRow("date with a time of day 0") << "built"
                                               << "'1964-01-14 00:00:00'"
                                               << "'1964-01-14'";
    QTest::newRow("date as a Julian day") << "built"
                                          << "2438408.5"
                                          << "2438409.5";
    QTest::newRow("date and time with 'T'") << "taken"
                                            << "'1964-01-14T10:20'"
                                            << "'1964-01-14 10:20:00'";
    QTest::newRow("date that is no date") << "built"
                                          << "'неизвестно'"
                                          << "'неизвестна'";
}

// The row is changed twice in another column and then deleted, with nobody else writing:
// nothing is refused and the odd cell keeps its stored form; a change of that cell by another
// writer meanwhile is refused.
void TestWriteGuard::oddStoredForms() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, other);
    const QString file = dir_.filePath(QStringLiteral("case%1.db").arg(++cases_));
    Exec(file,
         QString::fromLatin1(kSchema) + QStringLiteral("INSERT INTO items(id, %1) VALUES (2, %2);").arg(column, value));
    const QString before = StoredForm(file, column, 2);
    auto engine = OpenDatabase(file);
    auto snapshot = engine->Execute(QStringLiteral("select * from items"), {});
    const int edited = column == u"comment" ? kProducer : kComment;
    for (const QString& text : {u"правка 1"_qs, u"правка 2"_qs}) {
        engine->UpdateRow(*snapshot, RowOfKey(*snapshot, 2), {{edited, text}});
        QCOMPARE(StoredForm(file, column, 2), before);
    }
    Exec(file, QStringLiteral("UPDATE items SET %1 = %2 WHERE id = 2").arg(column, other));
    const int row = RowOfKey(*snapshot, 2);
    QVERIFY_THROWS_EXCEPTION(EEngineError, engine->UpdateRow(*snapshot, row, {{edited, u"правка 3"_qs}}));
    Exec(file, QStringLiteral("UPDATE items SET %1 = %2 WHERE id = 2").arg(column, value));
    engine->DeleteRow(*snapshot, row);
    QCOMPARE(StoredForm(file, u"id"_qs, 2), QString());
}

// A model stored in Windows-1251 is shown readably and, bound back as read, lists its rows.
void TestWriteGuard::textNotUtf8FindsItsRows() {
    const QString file = dir_.filePath(u"windows-1251.db"_qs);
    Exec(file, QString::fromLatin1(kSchema) +
                   u"INSERT INTO items(producer) VALUES (CAST(X'C0ED2D32' AS TEXT));"
                   u"INSERT INTO items(producer) VALUES (CAST(X'C0ED2D32' AS TEXT));"_qs);
    auto engine = OpenDatabase(file);
    auto models = engine->Execute(QStringLiteral("select  distinct(producer) from items ORDER BY producer"), {});
    QCOMPARE(models->RowCount(), 2);
    const int odd = models->Text(0, 0) == u"Ан-2" && models->Value(0, 0).toString() != u"Ан-2" ? 0 : 1;
    QCOMPARE(models->Text(odd, 0), u"Ан-2"_qs);
    const QVariant model = models->Value(odd, 0);
    auto items =
        engine->Execute(QStringLiteral("select * from items where producer = :producer"), {{u"producer"_qs, model}});
    QCOMPARE(items->RowCount(), 2);
    QCOMPARE(items->Stored(0, kProducer).bytes, QByteArray("\xC0\xED-2"));
}

// The window's browse, through the data sets: the model list's field value, read as the
// handler reads it, bound as the item list's parameter.
void TestWriteGuard::textNotUtf8BrowsedThroughTheDataSets() {
    const QString file = dir_.filePath(u"windows-1251-data-sets.db"_qs);
    Exec(file, QString::fromLatin1(kSchema) + u"INSERT INTO items(producer) VALUES (CAST(X'C0ED2D32' AS TEXT));"_qs);
    TADOConnection connection(nullptr);
    connection.SetConnectionString(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source="_qs + file);
    connection.Open();
    TADODataSet models(nullptr), items(nullptr);
    models.SetConnection(&connection);
    models.SetCommandText(u"select  distinct(producer) from items ORDER BY producer"_qs);
    models.Open();
    TField* producer = models.FieldByName(u"producer"_qs);
    for (models.First(); !models.Eof() && !HoldsStrayBytes(producer->Value().toString()); models.Next()) {}
    QVERIFY(!models.Eof());
    QCOMPARE(producer->DisplayText(), u"Ан-2"_qs);
    items.SetConnection(&connection);
    items.SetCommandText(u"select * from items where producer = :producer"_qs);
    items.ParamByName(u"producer"_qs).SetValue(VarToOleStr(producer->Value()));
    items.Open();
    QCOMPARE(items.RecordCount(), 1);
    QCOMPARE(items.FieldByName(u"producer"_qs)->DisplayText(), u"Ан-2"_qs);
}

QTEST_GUILESS_MAIN(TestWriteGuard)
#include "test_write_guard.moc"
