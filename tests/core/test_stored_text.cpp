// Stored text in a QString: every byte string comes back exactly, valid UTF-8 reads as its
// characters, and text that is not UTF-8 reads as Windows-1251 for people.
#include "core/StoredText.h"

#include <QTest>

using namespace tv;

class TestStoredText : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void everyByteAlone();
};

void TestStoredText::roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readable");
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("ascii") << QByteArray("RA-61001") << "RA-61001";
    QTest::newRow("cyrillic") << QByteArray("Ан-2") << "Ан-2";
    QTest::newRow("leading byte-order mark") << QByteArray(
                                                    "\xEF\xBB\xBF"
                                                    "ok")
                                             << QStringLiteral("\uFEFFok");
    QTest::newRow("two byte-order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << QStringLiteral("\uFEFF\uFEFF");
    QTest::newRow("outside the basic plane") << QByteArray("\xF0\x9F\x9B\xA9") << "\U0001F6E9";
    QTest::newRow("windows-1251") << QByteArray("\xC0\xED-2") << "Ан-2";
    QTest::newRow("windows-1251 unused byte") << QByteArray("\x98") << "\uFFFD";
    // A stray byte after a character outside the basic plane, whose low surrogate is in the
    // range stray bytes use: the two must not be confused.
    QTest::newRow("stray byte after a surrogate pair") << QByteArray("\xF0\x90\x82\x80\x80") << "рђ‚ЂЂ";
    QTest::newRow("cut character at the end") << QByteArray("Ан\xD0") << QStringLiteral("\u0420\u0452\u0420\u0405\u0420");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xB2\x80") << "нІЂ";
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "АЇ";
}

void TestStoredText::roundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readable);
    const QString text = TextFromBytes(bytes);
    QCOMPARE(TextBytes(text), bytes);
    QCOMPARE(ReadableText(text), readable);
}

// Each byte alone and after a valid character comes back exactly.
void TestStoredText::everyByteAlone() {
    for (int b = 0; b < 256; ++b) {
        const QByteArray alone(1, char(b)), after = QByteArray("Я") + char(b);
        QCOMPARE(TextBytes(TextFromBytes(alone)), alone);
        QCOMPARE(TextBytes(TextFromBytes(after)), after);
        QCOMPARE(HoldsStrayBytes(TextFromBytes(alone)), b >= 0x80);
    }
}

QTEST_GUILESS_MAIN(TestStoredText)
#include "test_stored_text.moc"
