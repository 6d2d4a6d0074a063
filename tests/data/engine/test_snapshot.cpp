// The columnar row store: filling, reading each kind back, replacing, inserting, removing; and
// the SQLite engine's reading of its stored text into the store's kinds.
#include "data/engine/Snapshot.h"
#include "data/sqlite/SqliteDates.h"
#include "data/sqlite/SqliteStatement.h"

#include <QDateTime>
#include <QTest>

using namespace tv;

namespace {

// The name is read as Latin-1, so give ASCII names only: the bytes of a Cyrillic literal would
// each become a separate wrong character.
ColumnInfo Col(const char* name, FieldKind kind) {
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.kind = kind;
    return c;
}

// A starting store for the null and row-moving tests. The row keys equal the id column (1, 2, 3),
// so a key is the row index plus one until a row is inserted or removed. The names are a text, a
// null and an empty string, in that order, so a test can see the last two being confused.
std::unique_ptr<Snapshot> ThreeRows() {
    auto s =
        std::make_unique<Snapshot>(std::vector<ColumnInfo>{Col("id", FieldKind::AutoInc), Col("name", FieldKind::String)});
    s->AppendRow({qlonglong(1), u"Ан-2"_qs}, 1);
    // An invalid QVariant is how a null cell is passed in, and Value gives one back for it.
    s->AppendRow({qlonglong(2), QVariant()}, 2);
    s->AppendRow({qlonglong(3), u""_qs}, 3);
    return s;
}

// Appends text the way the SQLite engine reads a stored text value into the column's kind.
void AppendStoredText(Snapshot& s, int col, const QByteArray& text) {
    // `col` only picks the kind to read the text as; it does not say where the cell goes. Callers
    // must therefore append the cells of a row in column order and close the row with EndRow.
    AppendSqliteText(s, s.Columns()[size_t(col)].kind, text.constData(), int(text.size()));
}

// The cell as an SQLite register holds it: a date or time slot as its stored text.
StoredValue SqliteStored(const Snapshot& s, int row, int col) {
    // Only a date or time held as a slot is turned into text here, and always into the one form
    // that StoredDateText writes. A date stored in another form, such as "1961-04-12 00:00:00",
    // has to come from Stored as text already, or storedDateForms() could not get its exact bytes
    // back.
    StoredValue v = s.Stored(row, col);
    if (v.type != StoredValue::DateSlot) return v;
    v.type = StoredValue::Text;
    v.bytes = StoredDateText(s.Columns()[size_t(col)].kind, v.integer);
    return v;
}

// Reads column 1, the name column of ThreeRows(), in row order. Nulls get a marker because
// toString() would turn them into the same empty string as a cell that holds one.
QStringList Names(const Snapshot& s) {
    QStringList out;
    for (int r = 0; r < s.RowCount(); ++r) out << (s.IsNull(r, 1) ? u"<null>"_qs : s.Value(r, 1).toString());
    return out;
}

}  // namespace

// Qt Test calls each slot ending in _data to fill a table, then runs the slot of the same name
// once per table row. Every test builds its own Snapshot, so the tests share no state and can be
// run alone.
class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void textCells();
    void nullIsNotEmpty();
    void valuesThatDoNotFitTheKind_data();
    void valuesThatDoNotFitTheKind();
    void storedDateForms_data();
    void storedDateForms();
    void storedForms_data();
    void storedForms();
    void replaceKeepsKeyAndOthers();
    void insertAndRemove();
    void appendAfterChanges();
    void memoryIsCompact();
};

// Kinds travel through the table as int and are cast back in kinds(). `in` is what gets appended
// and `out` what Value must return, with its exact type.
void TestSnapshot::kinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<QVariant>("out");
    QTest::newRow("string") << int(FieldKind::String) << QVariant(u"Ил-14"_qs) << QVariant(u"Ил-14"_qs);
    QTest::newRow("memo") << int(FieldKind::Memo) << QVariant(u"line 1\nline 2"_qs) << QVariant(u"line 1\nline 2"_qs);
    QTest::newRow("integer") << int(FieldKind::Integer) << QVariant(qlonglong(-42)) << QVariant(qlonglong(-42));
    QTest::newRow("integer from text") << int(FieldKind::Integer) << QVariant(u"17"_qs) << QVariant(qlonglong(17));
    // 2^60 does not fit in 32 bits, so a cell that kept only an int would fail here.
    QTest::newRow("largeint") << int(FieldKind::Largeint) << QVariant(qlonglong(1) << 60) << QVariant(qlonglong(1) << 60);
    QTest::newRow("float") << int(FieldKind::Float) << QVariant(0.1) << QVariant(0.1);
    QTest::newRow("float from int") << int(FieldKind::Float) << QVariant(qlonglong(3)) << QVariant(3.0);
    QTest::newRow("currency") << int(FieldKind::Currency) << QVariant(12.5) << QVariant(12.5);
    // A BCD cell comes back as text with its trailing zero; a detour through a double would turn
    // "3.50" into "3.5".
    QTest::newRow("bcd") << int(FieldKind::BCD) << QVariant(u"3.50"_qs) << QVariant(u"3.50"_qs);
    QTest::newRow("bcd from fraction") << int(FieldKind::BCD) << QVariant(0.1) << QVariant(u"0.1"_qs);
    QTest::newRow("boolean") << int(FieldKind::Boolean) << QVariant(true) << QVariant(true);
    QTest::newRow("boolean from int") << int(FieldKind::Boolean) << QVariant(qlonglong(0)) << QVariant(false);
    QTest::newRow("date") << int(FieldKind::Date) << QVariant(u"1961-04-12"_qs) << QVariant(QDate(1961, 4, 12));
    QTest::newRow("date value") << int(FieldKind::Date) << QVariant(QDate(1961, 4, 12)) << QVariant(QDate(1961, 4, 12));
    QTest::newRow("time") << int(FieldKind::Time) << QVariant(u"09:07:00"_qs) << QVariant(QTime(9, 7));
    QTest::newRow("time ms") << int(FieldKind::Time) << QVariant(u"09:07:00.250"_qs) << QVariant(QTime(9, 7, 0, 250));
    QTest::newRow("datetime") << int(FieldKind::DateTime) << QVariant(u"1961-04-12 09:07:00"_qs)
                              << QVariant(QDateTime(QDate(1961, 4, 12), QTime(9, 7)));
    QTest::newRow("datetime T") << int(FieldKind::DateTime) << QVariant(u"1961-04-12T09:07:00"_qs)
                                << QVariant(QDateTime(QDate(1961, 4, 12), QTime(9, 7)));
    // The length is given because the first byte is zero: without it QByteArray would stop there
    // and hold nothing.
    QTest::newRow("blob") << int(FieldKind::Blob) << QVariant(QByteArray("\0\1\2", 3)) << QVariant(QByteArray("\0\1\2", 3));
    QTest::newRow("guid") << int(FieldKind::Guid) << QVariant(u"{00000000-0000-0000-0000-000000000001}"_qs)
                          << QVariant(u"{00000000-0000-0000-0000-000000000001}"_qs);
}

void TestSnapshot::kinds() {
    QFETCH(int, kind);
    QFETCH(QVariant, in);
    QFETCH(QVariant, out);
    Snapshot s({Col("c", FieldKind(kind))});
    // Text comes as the SQLite engine reads it; other values as any engine appends them.
    if (in.typeId() == QMetaType::QString) {
        AppendStoredText(s, 0, in.toString().toUtf8());
        // Appending cell by cell leaves the row open; EndRow closes it and gives it its key.
        // AppendRow in the other branch takes the cells and the key in one call.
        s.EndRow(7);
    } else {
        s.AppendRow({in}, 7);
    }
    // A null must be held in a column of any kind tried here. The keys 7 and 8 differ from the row
    // indexes 0 and 1, so returning an index in place of a key would show.
    s.AppendRow({QVariant()}, 8);
    QCOMPARE(s.RowCount(), 2);
    QCOMPARE(s.Value(0, 0), out);
    // The type is checked apart from the value because QVariant compares numbers across types: a
    // whole 3 equals 3.0, so a float cell returned as an integer would pass the line above.
    QCOMPARE(s.Value(0, 0).typeId(), out.typeId());
    QVERIFY(!s.Value(1, 0).isValid());
    QCOMPARE(s.RowKey(0), qint64(7));
    QCOMPARE(s.RowKey(1), qint64(8));
}

// Text cells give their text; a date or number has none of its own (its field writes it).
void TestSnapshot::textCells() {
    Snapshot s({Col("d", FieldKind::Date), Col("n", FieldKind::Integer), Col("t", FieldKind::String),
                Col("w", FieldKind::String), Col("x", FieldKind::Integer)});
    AppendStoredText(s, 0, "1961-04-12");
    s.AppendInt(5);
    // Lengths are in bytes, not characters: these six characters take 8 bytes in UTF-8.
    s.AppendText("Ту-104", int(strlen("Ту-104")));
    // These bytes are not valid UTF-8, as 0xD2 must be followed by a byte from 0x80 to 0xBF and
    // 0xF3 is not one. Text has to fall back to the other encoding, where they are the same two
    // letters as in the cell before.
    s.AppendText("\xD2\xF3-104", 6);  // Windows-1251
    // Text in an integer column: Text must go by what the cell holds, not by the column's kind,
    // and so returns it where the number 5 above gives nothing.
    s.AppendText("n/a", 3);
    s.EndRow(1);
    QVERIFY(s.Text(0, 0).isEmpty());
    QVERIFY(s.Text(0, 1).isEmpty());
    QCOMPARE(s.Text(0, 2), u"Ту-104"_qs);
    QCOMPARE(s.Text(0, 3), u"Ту-104"_qs);
    QCOMPARE(s.Text(0, 4), u"n/a"_qs);
}

void TestSnapshot::nullIsNotEmpty() {
    auto s = ThreeRows();
    QVERIFY(s->IsNull(1, 1));
    QVERIFY(!s->IsNull(2, 1));
    // The empty string must come back as a valid QVariant, unlike the null in the row before it.
    QCOMPARE(s->Value(2, 1), QVariant(u""_qs));
}

// A stored value that does not fit the column's kind is kept as its text, never lost.
void TestSnapshot::valuesThatDoNotFitTheKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("text in integer") << int(FieldKind::Integer) << u"n/a"_qs;
    // The shape is right but there is no such day, so checking digits and dashes is not enough.
    QTest::newRow("bad date") << int(FieldKind::Date) << u"1961-02-30"_qs;
    // A date alone would drop 09:07:00, so the cell stays text. A time of midnight loses nothing
    // and is read as a date; see storedDateForms_data().
    QTest::newRow("date with time") << int(FieldKind::Date) << u"1961-04-12 09:07:00"_qs;
    QTest::newRow("bad time") << int(FieldKind::Time) << u"25:00:00"_qs;
    QTest::newRow("text in float") << int(FieldKind::Float) << u"many"_qs;
}

void TestSnapshot::valuesThatDoNotFitTheKind() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    Snapshot s({Col("c", FieldKind(kind))});
    AppendStoredText(s, 0, text.toUtf8());
    s.EndRow(1);
    QCOMPARE(s.Value(0, 0), QVariant(text));
    QCOMPARE(s.Text(0, 0), text);
}

// The stored text forms of dates and times: what is read, and the form each is written in.
void TestSnapshot::storedDateForms_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");  // empty: not read as the kind
    const int date = int(FieldKind::Date), time = int(FieldKind::Time), both = int(FieldKind::DateTime);
    QTest::newRow("date") << date << QByteArray("1961-04-12") << QByteArray("1961-04-12");
    QTest::newRow("date, midnight") << date << QByteArray("1961-04-12 00:00:00") << QByteArray("1961-04-12");
    QTest::newRow("date, not midnight") << date << QByteArray("1961-04-12 00:00:01") << QByteArray();
    QTest::newRow("29 February of a leap year") << date << QByteArray("2000-02-29") << QByteArray("2000-02-29");
    // 1900 divides by 100 but not by 400, so it is no leap year; 2000 divides by 400 and is.
    QTest::newRow("29 February otherwise") << date << QByteArray("1900-02-29") << QByteArray();
    QTest::newRow("year 0") << date << QByteArray("0000-01-01") << QByteArray();
    QTest::newRow("first year") << date << QByteArray("0001-01-01") << QByteArray("0001-01-01");
    QTest::newRow("time") << time << QByteArray("09:07:00") << QByteArray("09:07:00");
    QTest::newRow("time without seconds") << time << QByteArray("09:07") << QByteArray("09:07:00");
    // Digits past the milliseconds are cut, not rounded: .2509 gives .250, not .251.
    QTest::newRow("time, long fraction") << time << QByteArray("09:07:00.2509") << QByteArray("09:07:00.250");
    QTest::newRow("time, fraction of three") << time << QByteArray("09:07:00.250") << QByteArray("09:07:00.250");
    QTest::newRow("time, zero fraction") << time << QByteArray("09:07:00.000") << QByteArray("09:07:00");
    QTest::newRow("hour 24") << time << QByteArray("24:00:00") << QByteArray();
    QTest::newRow("date and time with T") << both << QByteArray("1961-04-12T09:07") << QByteArray("1961-04-12 09:07:00");
    // A fraction is written with three digits, so .5 becomes .500, while a zero fraction is left
    // out altogether.
    QTest::newRow("date and time, fraction")
        << both << QByteArray("1961-04-12 09:07:00.5") << QByteArray("1961-04-12 09:07:00.500");
    QTest::newRow("date and time, as written")
        << both << QByteArray("1961-04-12 09:07:00.001") << QByteArray("1961-04-12 09:07:00.001");
    QTest::newRow("date and time, date alone") << both << QByteArray("1961-04-12") << QByteArray("1961-04-12 00:00:00");
}

void TestSnapshot::storedDateForms() {
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    Snapshot s({Col("c", FieldKind(kind))});
    AppendStoredText(s, 0, text);
    s.EndRow(1);
    // Text that could not be read as the kind comes back from Value as a string, so the type tells
    // the two outcomes apart.
    const bool read = s.Value(0, 0).typeId() != QMetaType::QString;
    QCOMPARE(read, !written.isEmpty());
    QCOMPARE(SqliteStored(s, 0, 0).bytes, text);  // kept exactly as stored, read or not
    if (!read) return;
    // Reading is more lenient than this check: "09:07" is read as a time but is written as
    // "09:07:00", so IsStoredDateForm must be false for it and true only when both texts are the
    // same.
    QCOMPARE(IsStoredDateForm(FieldKind(kind), text.constData(), int(text.size())), text == written);
    // The second store gets the value and not the text, so it has no original form to give back.
    // "09:07:00.2509" passes through as 09:07:00.250 and must come out as "09:07:00.250".
    Snapshot back({Col("c", FieldKind(kind))});
    back.AppendValue(s.Value(0, 0));
    back.EndRow(1);
    QCOMPARE(SqliteStored(back, 0, 0).bytes, written);
}

// Each cell gives back the storage class and value it was appended with, whatever the kind.
enum class Appended { Int, Double, Text, Bytes };

void TestSnapshot::storedForms_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("appended");
    QTest::addColumn<QVariant>("value");  // qlonglong, double or QByteArray
    QTest::addColumn<int>("type");
    const int whole = int(FieldKind::Integer), money = int(FieldKind::Currency), text = int(FieldKind::String);
    const int date = int(FieldKind::Date), yesNo = int(FieldKind::Boolean), bytes = int(FieldKind::Blob);
    const int I = int(Appended::Int), D = int(Appended::Double), T = int(Appended::Text), B = int(Appended::Bytes);
    QTest::newRow("whole number") << whole << I << QVariant(qlonglong(42)) << int(StoredValue::Integer);
    // This is 2^53 + 1, which a double rounds to 9007199254740992. An integer in a money column
    // must therefore be kept as an integer.
    QTest::newRow("above 2^53 in money") << money << I << QVariant(qlonglong(9007199254740993)) << int(StoredValue::Integer);
    QTest::newRow("fraction in money") << money << D << QVariant(2.5) << int(StoredValue::Real);
    QTest::newRow("infinity in money") << money << D << QVariant(qInf()) << int(StoredValue::Real);
    // 5.0 would fit an integer cell without loss, but its storage class would change from real to
    // integer.
    QTest::newRow("whole fraction in whole") << whole << D << QVariant(5.0) << int(StoredValue::Real);
    QTest::newRow("fraction in whole") << whole << D << QVariant(1.5) << int(StoredValue::Real);
    // Read as a number this would be 12, and the leading zero could not be given back.
    QTest::newRow("number text in whole") << whole << T << QVariant(QByteArray("012")) << int(StoredValue::Text);
    // A yes/no cell must not shrink to true or false: the stored 5 has to come back as 5, not 1.
    QTest::newRow("5 in yes/no") << yesNo << I << QVariant(qlonglong(5)) << int(StoredValue::Integer);
    QTest::newRow("1 in yes/no") << yesNo << I << QVariant(qlonglong(1)) << int(StoredValue::Integer);
    QTest::newRow("blob in text") << text << B << QVariant(QByteArray("\x01\xff")) << int(StoredValue::Blob);
    QTest::newRow("number in text") << text << I << QVariant(qlonglong(-7)) << int(StoredValue::Integer);
    // The bytes are not valid UTF-8 and must come back untouched, though Text would decode such a
    // cell for display.
    QTest::newRow("text not UTF-8") << text << T << QVariant(QByteArray("\xC0\xED")) << int(StoredValue::Text);
    QTest::newRow("text in blob") << bytes << T << QVariant(QByteArray("ab")) << int(StoredValue::Text);
    QTest::newRow("date") << date << T << QVariant(QByteArray("1961-04-12")) << int(StoredValue::Text);
    QTest::newRow("date with time 0") << date << T << QVariant(QByteArray("1961-04-12 00:00:00")) << int(StoredValue::Text);
    QTest::newRow("date as a number") << date << D << QVariant(2437402.5) << int(StoredValue::Real);
    QTest::newRow("blob in date") << date << B << QVariant(QByteArray("\x00")) << int(StoredValue::Blob);
}

void TestSnapshot::storedForms() {
    QFETCH(int, kind);
    QFETCH(int, appended);
    QFETCH(QVariant, value);
    QFETCH(int, type);
    Snapshot s({Col("c", FieldKind(kind))});
    const QByteArray b = value.toByteArray();
    // Only text goes through the SQLite reader; the other calls append straight to the store. `b`
    // is used by the text and bytes cases alone.
    switch (Appended(appended)) {
    case Appended::Int: s.AppendInt(value.toLongLong()); break;
    case Appended::Double: s.AppendDouble(value.toDouble()); break;
    case Appended::Text: AppendStoredText(s, 0, b); break;
    case Appended::Bytes: s.AppendBytes(b.constData(), int(b.size())); break;
    }
    s.EndRow(1);
    // A cell read into a date slot is turned back to text here, so the table needs only the
    // integer, real, text and blob types.
    const StoredValue v = SqliteStored(s, 0, 0);
    QCOMPARE(int(v.type), type);
    // The type decides which member of the StoredValue holds the value, so only that one is
    // compared.
    if (type == StoredValue::Integer) QCOMPARE(v.integer, value.toLongLong());
    else if (type == StoredValue::Real) QCOMPARE(v.real, value.toDouble());
    else QCOMPARE(v.bytes, b);
}

void TestSnapshot::replaceKeepsKeyAndOthers() {
    auto s = ThreeRows();
    // The first call puts a text where there was a null, the second replaces a row that was
    // already replaced. ReplaceRow takes no key, so the row must keep its 2.
    s->ReplaceRow(1, {qlonglong(2), u"Як-40"_qs});
    s->ReplaceRow(1, {qlonglong(2), u"Як-42"_qs});
    QCOMPARE(Names(*s), (QStringList{u"Ан-2"_qs, u"Як-42"_qs, u""_qs}));
    QCOMPARE(s->RowKey(1), qint64(2));
    QCOMPARE(s->RowCount(), 3);
}

void TestSnapshot::insertAndRemove() {
    auto s = ThreeRows();
    // The new row goes before the one now at index 1, and the rows from there on move down by one.
    s->InsertRow(1, {qlonglong(9), u"Ту-134"_qs}, 9);
    QCOMPARE(Names(*s), (QStringList{u"Ан-2"_qs, u"Ту-134"_qs, u"<null>"_qs, u""_qs}));
    QCOMPARE(s->RowKey(1), qint64(9));
    s->RemoveRow(0);
    QCOMPARE(Names(*s), (QStringList{u"Ту-134"_qs, u"<null>"_qs, u""_qs}));
    // After the insert and the removal, index 2 is the row with key 3. This replaces a row that
    // has moved, and its key is checked below.
    s->ReplaceRow(2, {qlonglong(3), u"Ил-62"_qs});
    // An index equal to the row count, 3 here, is allowed and puts the row at the end.
    s->InsertRow(3, {qlonglong(10), u"Бе-12"_qs}, 10);
    QCOMPARE(Names(*s), (QStringList{u"Ту-134"_qs, u"<null>"_qs, u"Ил-62"_qs, u"Бе-12"_qs}));
    QCOMPARE(s->RowKey(2), qint64(3));
    s->RemoveRow(3);
    s->RemoveRow(0);
    QCOMPARE(Names(*s), (QStringList{u"<null>"_qs, u"Ил-62"_qs}));
    // The id is read as well as the names, to show that both columns moved together.
    QCOMPARE(s->Value(1, 0), QVariant(qlonglong(3)));
}

void TestSnapshot::appendAfterChanges() {
    auto s = ThreeRows();
    // Two rows are left of the three appended, so the next append must land at index 2, right
    // after the last remaining row.
    s->RemoveRow(0);
    s->AppendRow({qlonglong(4), u"Ми-8"_qs}, 4);
    QCOMPARE(Names(*s), (QStringList{u"<null>"_qs, u""_qs, u"Ми-8"_qs}));
}

// A million short rows cost about their bytes, not a heap object per cell.
void TestSnapshot::memoryIsCompact() {
    Snapshot s({Col("id", FieldKind::Integer), Col("reg", FieldKind::String)});
    const int rows = 1000000;
    s.Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        s.AppendInt(i);
        s.AppendText("CCCP-12345", 10);
        s.EndRow(i);
    }
    QCOMPARE(s.RowCount(), rows);
    QCOMPARE(s.Text(rows - 1, 1), u"CCCP-12345"_qs);
    // The limit is 40 bytes a row. The text takes 10, and the id and key 8 each at full width,
    // which leaves 14 for the rest. One QString per cell would already break it on a 64-bit build:
    // 24 bytes for the object and 20 for ten UTF-16 units.
    QVERIFY2(s.MemoryUsage() < size_t(rows) * 40, QByteArray::number(qulonglong(s.MemoryUsage())));
}

// This main makes no GUI application, so the test runs without a display. The .moc include after
// it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSnapshot)
#include "test_snapshot.moc"
