// Field kinds: display text, edit text, text into values with the exact conversion messages,
// typed characters and default widths.
#include "core/Exception.h"
#include "core/StoredText.h"
#include "data/FieldConvert.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtTest>

using namespace tv;

// Lets FieldKind travel in a QVariant, which the test data tables need. It has to stand outside
// any namespace and before the first addColumn<FieldKind>.
Q_DECLARE_METATYPE(tv::FieldKind)

namespace {
// The name is fixed because the expected messages quote it as 'reg'. A size of 0 stands for a
// column without a declared length.
ColumnInfo Column(FieldKind kind, int size = 0) {
    ColumnInfo c;
    c.name = QStringLiteral("reg");
    c.kind = kind;
    c.size = size;
    return c;
}
}  // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once for every
// row made there. The column names and types declared in the table must match the QFETCH lines of
// its test.
class TestFieldConvert : public QObject {
    Q_OBJECT
private slots:
    void displayAndEditText_data();
    void displayAndEditText();
    void valueFromText_data();
    void valueFromText();
    void badText_data();
    void badText();
    void validChars_data();
    void validChars();
    void displayWidth_data();
    void displayWidth();
};

void TestFieldConvert::displayAndEditText_data() {
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("edit");
    QTest::newRow("text") << FieldKind::String << QVariant(QStringLiteral("СССР-87654")) << "СССР-87654"
                          << "СССР-87654";
    // QString(QLatin1String("")) is an empty but non-null text, while QVariant() is a null value.
    // For String both show as nothing; for memos the two differ.
    QTest::newRow("empty text") << FieldKind::String << QVariant(QString(QLatin1String(""))) << ""
                                << "";
    QTest::newRow("null text") << FieldKind::String << QVariant() << ""
                               << "";
    // Text whose bytes are not valid UTF-8 (here Windows-1251) is read as Windows-1251.
    QTest::newRow("text not UTF-8") << FieldKind::String << QVariant(TextFromBytes(QByteArray("\xC0\xED-2"))) << "Ан-2"
                                    << "Ан-2";
    // 0xEF would open a three-byte UTF-8 sequence, but 0xF0 cannot continue it, so the bytes fall
    // back to Windows-1251. The decoded text appears just in the edit text, as a memo displays a
    // placeholder.
    QTest::newRow("memo not UTF-8") << FieldKind::Memo << QVariant(TextFromBytes(QByteArray("\xEF\xF0\xE0\xE2\xEA\xE0")))
                                    << "(MEMO)"
                                    << "правка";
    QTest::newRow("memo") << FieldKind::Memo << QVariant(QStringLiteral("line 1\nline 2")) << "(MEMO)"
                          << "line 1\nline 2";
    // The case of the placeholder tells null from not null: an empty memo still gives "(MEMO)",
    // and a null one "(Memo)". Blobs follow the same rule.
    QTest::newRow("empty memo") << FieldKind::Memo << QVariant(QString(QLatin1String(""))) << "(MEMO)"
                                << "";
    QTest::newRow("null memo") << FieldKind::Memo << QVariant() << "(Memo)"
                               << "";
    // The edit text of a blob is its bytes read as text, whereas Bytes below gives its placeholder
    // for editing too.
    QTest::newRow("blob") << FieldKind::Blob << QVariant(QByteArray("ab")) << "(BLOB)"
                          << "ab";
    QTest::newRow("null blob") << FieldKind::Blob << QVariant() << "(Blob)"
                               << "";
    QTest::newRow("bytes") << FieldKind::Bytes << QVariant(QByteArray("ab")) << "(Bytes)"
                           << "(Bytes)";
    // Whole numbers are held as qlonglong whatever the width of the column, in these values and in
    // the ones ValueFromText returns.
    QTest::newRow("integer") << FieldKind::Integer << QVariant(qlonglong(-42)) << "-42"
                             << "-42";
    // Null shows as nothing, not as 0.
    QTest::newRow("null integer") << FieldKind::Integer << QVariant() << ""
                                  << "";
    QTest::newRow("counter") << FieldKind::AutoInc << QVariant(qlonglong(7)) << "7"
                             << "7";
    QTest::newRow("float") << FieldKind::Float << QVariant(3.25) << "3.25"
                           << "3.25";
    // In binary the sum is 0.30000000000000004. Rounding to 15 significant digits gives 0.3, so
    // the noise does not reach the user.
    QTest::newRow("float 15 digits") << FieldKind::Float << QVariant(0.1 + 0.2) << "0.3"
                                     << "0.3";
    // Written out, 1e20 would need 21 digits, more than the 15 kept, so the exponent form is used.
    QTest::newRow("float large") << FieldKind::Float << QVariant(1e20) << "1e+20"
                                 << "1e+20";
    // Currency has two decimals in the edit text as well, so 3.5 becomes "3.50" where Float would
    // give "3.5".
    QTest::newRow("currency") << FieldKind::Currency << QVariant(3.5) << "3.50"
                              << "3.50";
    QTest::newRow("true") << FieldKind::Boolean << QVariant(true) << "True"
                          << "True";
    QTest::newRow("false") << FieldKind::Boolean << QVariant(false) << "False"
                           << "False";
    QTest::newRow("date") << FieldKind::Date << QVariant(QDate(1987, 6, 5)) << "1987-06-05"
                          << "1987-06-05";
    QTest::newRow("time") << FieldKind::Time << QVariant(QTime(7, 8, 9)) << "07:08:09"
                          << "07:08:09";
    // Seconds are written even when they are zero.
    QTest::newRow("date and time") << FieldKind::DateTime << QVariant(QDateTime(QDate(1987, 6, 5), QTime(13, 4, 0)))
                                   << "1987-06-05 13:04:00"
                                   << "1987-06-05 13:04:00";
    // A value that does not fit its column's kind is passed through as it is, so odd stored data
    // stays visible instead of turning blank or raising an error.
    QTest::newRow("text in a date column") << FieldKind::Date << QVariant(QStringLiteral("1987?")) << "1987?"
                                           << "1987?";
    QTest::newRow("text in a number column") << FieldKind::Integer << QVariant(QStringLiteral("n/a")) << "n/a"
                                             << "n/a";
    // Exact decimals are carried as text, which keeps the trailing zero. As a double this would
    // come out as "-1.5".
    QTest::newRow("exact decimal") << FieldKind::BCD << QVariant(QStringLiteral("-1.50")) << "-1.50"
                                   << "-1.50";
}

void TestFieldConvert::displayAndEditText() {
    QFETCH(FieldKind, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, display);
    QFETCH(QString, edit);
    QCOMPARE(DisplayTextOf(Column(kind), value), display);
    QCOMPARE(EditTextOf(Column(kind), value), edit);
}

void TestFieldConvert::valueFromText_data() {
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << FieldKind::String << 10 << "Ан-2" << QVariant(QStringLiteral("Ан-2"));
    // The length counts characters, not bytes: the four Cyrillic letters kept here take eight
    // bytes in UTF-8. Longer text is cut silently, without an error.
    QTest::newRow("text cut to length") << FieldKind::String << 4 << "СССР-1" << QVariant(QStringLiteral("СССР"));
    // Text does not survive a round trip if it is empty: an empty stored value displays as "", and
    // "" put back gives null.
    QTest::newRow("empty text is null") << FieldKind::String << 10 << "" << QVariant();
    // Blanks at either end belong to the text and are not trimmed.
    QTest::newRow("blanks kept") << FieldKind::String << 10 << " a " << QVariant(QStringLiteral(" a "));
    QTest::newRow("memo not cut") << FieldKind::Memo << 0 << "a\nb" << QVariant(QStringLiteral("a\nb"));
    QTest::newRow("integer") << FieldKind::Integer << 0 << "-123" << QVariant(qlonglong(-123));
    QTest::newRow("integer plus") << FieldKind::Integer << 0 << "+5" << QVariant(qlonglong(5));
    // Clearing a number field makes it null rather than 0 and is not a conversion error.
    QTest::newRow("integer empty") << FieldKind::Integer << 0 << "" << QVariant();
    // The limits themselves are allowed: -32768 here and 255 for Word below. One step beyond them
    // is tested in badText_data.
    QTest::newRow("smallint low") << FieldKind::Smallint << 0 << "-32768" << QVariant(qlonglong(-32768));
    // Word covers a single byte, 0 to 255, not 16 bits.
    QTest::newRow("byte high") << FieldKind::Word << 0 << "255" << QVariant(qlonglong(255));
    QTest::newRow("largeint") << FieldKind::Largeint << 0 << "9223372036854775807"
                              << QVariant(qlonglong(9223372036854775807LL));
    QTest::newRow("float point") << FieldKind::Float << 0 << "2.5" << QVariant(2.5);
    // Point and comma both work as the decimal separator.
    QTest::newRow("float comma") << FieldKind::Float << 0 << "2,5" << QVariant(2.5);
    QTest::newRow("float exponent") << FieldKind::Float << 0 << "1e3" << QVariant(1000.0);
    QTest::newRow("currency") << FieldKind::Currency << 0 << "3.50" << QVariant(3.5);
    // The result is text, not a double, so the digits stay exact. The comma is turned into a point
    // on the way.
    QTest::newRow("decimal") << FieldKind::BCD << 0 << "-1,25" << QVariant(QStringLiteral("-1.25"));
    QTest::newRow("boolean True") << FieldKind::Boolean << 0 << "True" << QVariant(true);
    // Any case and a leading part of the word are enough: "t" matches True and "FAL" matches
    // False. Yes and no are understood too.
    QTest::newRow("boolean t") << FieldKind::Boolean << 0 << "t" << QVariant(true);
    QTest::newRow("boolean FAL") << FieldKind::Boolean << 0 << "FAL" << QVariant(false);
    QTest::newRow("boolean yes") << FieldKind::Boolean << 0 << "yes" << QVariant(true);
    QTest::newRow("boolean N") << FieldKind::Boolean << 0 << "N" << QVariant(false);
    QTest::newRow("date") << FieldKind::Date << 0 << "1987-06-05" << QVariant(QDate(1987, 6, 5));
    // The hour may have one digit, and missing seconds count as zero.
    QTest::newRow("time") << FieldKind::Time << 0 << "7:08" << QVariant(QTime(7, 8));
    QTest::newRow("date and time") << FieldKind::DateTime << 0 << "1987-06-05 13:04:05"
                                   << QVariant(QDateTime(QDate(1987, 6, 5), QTime(13, 4, 5)));
    // A date without a time means midnight of that day.
    QTest::newRow("date alone as date and time")
        << FieldKind::DateTime << 0 << "1987-06-05" << QVariant(QDateTime(QDate(1987, 6, 5), QTime(0, 0)));
}

void TestFieldConvert::valueFromText() {
    QFETCH(FieldKind, kind);
    QFETCH(int, size);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    const QVariant got = ValueFromText(Column(kind, size), text);
    // Validity is compared on its own first, so a null in place of a value, or a value in place of
    // a null, is told apart from a wrong value.
    QCOMPARE(got.isValid(), value.isValid());
    QCOMPARE(got, value);
}

// Two kinds of failure are kept apart. Text that cannot be read as the kind raises EConvertError
// and is quoted in the message. A number that is read but lies outside the column's range raises
// EDatabaseError, with the number unquoted and the range given.
void TestFieldConvert::badText_data() {
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");
    const QString convert = QStringLiteral("EConvertError");
    const QString database = QStringLiteral("EDatabaseError");
    QTest::newRow("letter in integer") << FieldKind::Integer << "1a" << convert
                                       << "'1a' is not a valid integer value for field 'reg'";
    QTest::newRow("fraction in integer") << FieldKind::Smallint << "1.5" << convert
                                         << "'1.5' is not a valid integer value for field 'reg'";
    // A sign is accepted in front of digits but is no number without them.
    QTest::newRow("sign only") << FieldKind::Integer << "-" << convert << "'-' is not a valid integer value for field 'reg'";
    // One more than the largest signed 64-bit value. It cannot be held as a number at all, so this
    // is a conversion error and not a range error.
    QTest::newRow("beyond 64 bits") << FieldKind::Largeint << "9223372036854775808" << convert
                                    << "'9223372036854775808' is not a valid integer value for field 'reg'";
    // One above the upper limit: 32768 is read correctly and then fails the check against 32767.
    QTest::newRow("smallint range") << FieldKind::Smallint << "32768" << database
                                    << "32768 is not a valid value for field 'reg'. The allowed range is -32768 to 32767";
    QTest::newRow("integer range")
        << FieldKind::Integer << "-2147483649" << database
        << "-2147483649 is not a valid value for field 'reg'. The allowed range is -2147483648 to 2147483647";
    // A minus is valid integer syntax, so "-1" gets past the conversion and is stopped by the
    // lower limit 0.
    QTest::newRow("byte range") << FieldKind::Word << "-1" << database
                                << "-1 is not a valid value for field 'reg'. The allowed range is 0 to 255";
    QTest::newRow("float") << FieldKind::Float << "1.2.3" << convert
                           << "'1.2.3' is not a valid floating point value for field 'reg'";
    QTest::newRow("currency") << FieldKind::Currency << "abc" << convert
                              << "'abc' is not a valid floating point value for field 'reg'";
    // The syntax is right, but the value is beyond the range of a double. It is refused instead of
    // being stored as infinity.
    QTest::newRow("infinite") << FieldKind::Float << "1e999" << convert
                              << "'1e999' is not a valid floating point value for field 'reg'";
    // Float reads "1e3" as 1000, but an exact decimal takes no exponent. The message is still the
    // floating point one.
    QTest::newRow("decimal exponent") << FieldKind::BCD << "1e3" << convert
                                      << "'1e3' is not a valid floating point value for field 'reg'";
    QTest::newRow("boolean") << FieldKind::Boolean << "maybe" << convert
                             << "'maybe' is not a valid boolean value for field 'reg'";
    // The typed text may be shorter than the word but not longer: "Tru" is a leading part of
    // "True", while "Truer" is not.
    QTest::newRow("boolean too long") << FieldKind::Boolean << "Truer" << convert
                                      << "'Truer' is not a valid boolean value for field 'reg'";
    // Messages for dates and times do not name the field, unlike those for numbers and booleans.
    QTest::newRow("date") << FieldKind::Date << "1987-13-01" << convert << "'1987-13-01' is not a valid date";
    // A Date column refuses a time part instead of dropping it, though DateTime accepts a date
    // alone.
    QTest::newRow("date with time") << FieldKind::Date << "1987-01-01 10:00" << convert
                                    << "'1987-01-01 10:00' is not a valid date";
    QTest::newRow("time") << FieldKind::Time << "25:00" << convert << "'25:00' is not a valid time";
    QTest::newRow("date and time") << FieldKind::DateTime << "yesterday" << convert
                                   << "'yesterday' is not a valid date and time";
}

void TestFieldConvert::badText() {
    QFETCH(FieldKind, kind);
    QFETCH(QString, text);
    QFETCH(QString, className);
    QFETCH(QString, message);
    try {
        ValueFromText(Column(kind), text);
        // Reached when no exception was raised. Without it a bad text that is accepted would pass
        // the test unnoticed.
        QFAIL("no exception");
    } catch (const Exception& e) {
        // Both classes are caught as Exception, so the class name has to be compared to tell a
        // conversion error from a range error.
        QCOMPARE(QString::fromLatin1(e.ClassName()), className);
        QCOMPARE(e.Message(), message);
    }
}

// Each string is a set of characters tested one by one, not a text to be converted. An empty
// refused set means that nothing is asserted about refusal for that kind.
void TestFieldConvert::validChars_data() {
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::newRow("text") << FieldKind::String << "aЯ1.-' "
                          << "";
    QTest::newRow("memo") << FieldKind::Memo << "aЯ\n"
                          << "";
    // The check knows nothing of position, so signs are accepted anywhere. Text such as "1-2" can
    // be typed and fails later, in ValueFromText.
    QTest::newRow("integer") << FieldKind::Integer << "0123456789+-"
                             << "a.,eE ";
    QTest::newRow("counter") << FieldKind::AutoInc << "09-"
                             << "x.";
    // Both separators and the exponent letter are let through, matching the forms ValueFromText
    // reads: "2.5", "2,5" and "1e3".
    QTest::newRow("float") << FieldKind::Float << "09+-.,eE"
                           << "ax ";
    QTest::newRow("currency") << FieldKind::Currency << "09.,"
                              << "$x";
    QTest::newRow("boolean") << FieldKind::Boolean << "TrueF"
                             << "";
    QTest::newRow("date") << FieldKind::Date << "1987-06-05"
                          << "";
}

void TestFieldConvert::validChars() {
    QFETCH(FieldKind, kind);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    // The failing character is given as the message, since the row name alone would not show which
    // one of the set it was.
    for (QChar c : accepted) QVERIFY2(IsValidCharFor(kind, c), qPrintable(QString(c)));
    for (QChar c : refused) QVERIFY2(!IsValidCharFor(kind, c), qPrintable(QString(c)));
}

void TestFieldConvert::displayWidth_data() {
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("width");
    // The declared length of a text column is its width. With no length, as in the next row, 20 is
    // used.
    QTest::newRow("text") << FieldKind::String << 50 << 50;
    QTest::newRow("text without length") << FieldKind::String << 0 << 20;
    QTest::newRow("memo") << FieldKind::Memo << 0 << 10;
    QTest::newRow("integer") << FieldKind::Integer << 0 << 10;
    // Six characters hold the longest value, "-32768". In the same way a byte needs three for
    // "255" and a boolean five for "False".
    QTest::newRow("smallint") << FieldKind::Smallint << 0 << 6;
    QTest::newRow("byte") << FieldKind::Word << 0 << 3;
    QTest::newRow("largeint") << FieldKind::Largeint << 0 << 15;
    QTest::newRow("boolean") << FieldKind::Boolean << 0 << 5;
    QTest::newRow("date") << FieldKind::Date << 0 << 10;
    QTest::newRow("date and time") << FieldKind::DateTime << 0 << 18;
    // A GUID in braces: 32 hexadecimal digits, 4 hyphens and 2 braces make 38.
    QTest::newRow("guid") << FieldKind::Guid << 0 << 38;
    QTest::newRow("float") << FieldKind::Float << 0 << 10;
}

void TestFieldConvert::displayWidth() {
    QFETCH(FieldKind, kind);
    QFETCH(int, size);
    QFETCH(int, width);
    QCOMPARE(DefaultDisplayWidth(Column(kind, size)), width);
}

QTEST_GUILESS_MAIN(TestFieldConvert)
#include "test_field_convert.moc"
