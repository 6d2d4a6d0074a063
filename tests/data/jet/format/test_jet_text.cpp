// Stored text to UTF-8: the vector conversion and the portable one against Qt's own UTF-8
// encoder, on chosen and random UTF-16 (lone surrogates, pairs across the eight-unit blocks
// the vector path converts at once, U+0000, U+FFFF, misaligned input, an odd byte count), and
// compressed text whose UTF-16 runs take the same conversion.
#include "data/jet/format/JetText.h"
#include "data/jet/format/JetUtf16.h"

#include <QTest>
#include <random>
#include <vector>

using namespace tv;

namespace {

using Units = std::vector<char16_t>;

// What the text should give: Qt's UTF-8 of the units, each surrogate without its partner
// taken as U+FFFD first (Qt would write '?').
QByteArray Expected(const Units& u) {
    QString s;
    for (size_t i = 0; i < u.size(); ++i) {
        const bool high = QChar::isHighSurrogate(u[i]), low = QChar::isLowSurrogate(u[i]);
        if (high && i + 1 < u.size() && QChar::isLowSurrogate(u[i + 1])) {
            s.append(QChar(u[i])).append(QChar(u[i + 1]));
            ++i;
        } else {
            s.append(high || low ? QChar(QChar::ReplacementCharacter) : QChar(u[i]));
        }
    }
    return s.toUtf8();
}

// The units as stored (UTF-16LE), after `shift` bytes of padding, so that the input may start
// at an odd address as a cell in a row does.
QByteArray Stored(const Units& u, int shift) {
    QByteArray b(shift, 'p');
    for (char16_t c : u) b.append(char(c & 0xFF)).append(char(c >> 8));
    return b;
}

// Converts with `f` into a buffer with guard bytes past the room, and fails the test when any
// of them was written.
QByteArray Run(const JetUtf16Conversion& f, const Units& u, int shift) {
    const QByteArray in = Stored(u, shift);
    const size_t room = JetUtf8Room(u.size());
    std::vector<char> out(room + 16, '#');
    char* end = f.convert(reinterpret_cast<const uint8_t*>(in.constData()) + shift, u.size(), out.data());
    for (size_t i = room; i < out.size(); ++i)
        if (out[i] != '#') qFatal("the %s conversion wrote past its room", f.name);
    return QByteArray(out.data(), end - out.data());
}

// The checks every input goes through: every conversion the CPU can run at two alignments,
// and the stored text with an odd last byte, which is dropped.
void CheckAll(const Units& u) {
    const QByteArray expected = Expected(u);
    for (const JetUtf16Conversion& f : JetUtf16Conversions()) {
        for (int shift : {0, 1}) {
            const QByteArray got = Run(f, u, shift);
            QVERIFY2(got == expected,
                     qPrintable(QStringLiteral("%1 conversion at shift %2 gave %3, not %4")
                                    .arg(QLatin1String(f.name))
                                    .arg(shift)
                                    .arg(QLatin1String(got.toHex(' ')), QLatin1String(expected.toHex(' ')))));
        }
    }
    QByteArray out = "left over";
    JetDecodeTextUtf8(JetBytes(Stored(u, 0) + 'x'), out);
    QCOMPARE(out, expected);
}

Units Repeat(std::initializer_list<char16_t> part, int times) {
    Units u;
    for (int i = 0; i < times; ++i) u.insert(u.end(), part);
    return u;
}

}  // namespace

class TestJetText : public QObject {
    Q_OBJECT
private slots:
    void chosen_data();
    void chosen();
    void vectorPathsRun();
    void pairAtEveryPosition();
    void random();
    void compressed_data();
    void compressed();
};

void TestJetText::chosen_data() {
    QTest::addColumn<Units>("units");
    QTest::newRow("empty") << Units{};
    QTest::newRow("U+0000 inside") << Units{u'a', 0, u'b', 0, 0, 0, 0, 0, 0, u'c'};
    QTest::newRow("U+FFFF") << Units{0xFFFF, u'a', 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    QTest::newRow("edges of each length") << Units{0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0x7F, 0x80};
    QTest::newRow("two-byte edges in a block") << Units{0x80, 0x7FF, 0x80, 0x7FF, 0x80, 0x7FF, 0x80, 0x7FF, 0x7F};
    QTest::newRow("lone high at the end") << Units{u'a', u'b', 0xD800};
    QTest::newRow("lone high ending a block") << Units{u'a', u'b', u'c', u'd', u'e', u'f', u'g', 0xDBFF};
    QTest::newRow("lone low first") << Units{0xDC00, u'a'};
    QTest::newRow("low then high") << Units{0xDFFF, 0xD800, u'a', u'b', u'c', u'd', u'e', u'f', u'g'};
    QTest::newRow("two highs then a low") << Units{0xD800, 0xD801, 0xDC01};
    QTest::newRow("high before a non-surrogate") << Units{0xD83D, u'x', 0xD83D, 0x0416};
    QTest::newRow("Cyrillic, eight and more")
        << Units{0x0421, 0x0421, 0x0421, 0x0420, 0x0421, 0x0421, 0x0421, 0x0420, 0x0416};
    QTest::newRow("Cyrillic and ASCII") << Repeat({0x0421, u'-', 0x0436, u'6', u'5', 0x0451, u' '}, 5);
    QTest::newRow("ASCII then three bytes")
        << Units{u'A', u'B', u'C', u'D', u'E', u'F', u'G', 0x20AC, u'h', u'i', u'j', u'k'};
    for (int n : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17})
        QTest::addRow("%d Cyrillic", n) << Units(size_t(n), char16_t(0x0439));
    for (int n : {4, 7, 11, 16, 19}) QTest::addRow("%d ASCII", n) << Units(size_t(n), char16_t(u'z'));
}

void TestJetText::chosen() {
    QFETCH(Units, units);
    CheckAll(units);
}

void TestJetText::vectorPathsRun() {
    // The vector paths this machine has are among those the checks compare.
    QStringList names;
    for (const JetUtf16Conversion& f : JetUtf16Conversions()) names.append(QLatin1String(f.name));
#if defined(__x86_64__)
    QVERIFY2(names.contains(QStringLiteral("SSE2")), qPrintable(names.join(u' ')));
    if (__builtin_cpu_supports("ssse3")) QVERIFY2(names.contains(QStringLiteral("SSSE3")), qPrintable(names.join(u' ')));
#endif
    QCOMPARE(names.value(0), QStringLiteral("portable"));
}

// A surrogate pair at every place in a run of 20 units of each kind, so that it falls across
// every block edge and the end of the input.
void TestJetText::pairAtEveryPosition() {
    for (char16_t filler : {char16_t(u'a'), char16_t(0x0416), char16_t(0x4E2D)}) {
        for (size_t at = 0; at < 20; ++at) {
            Units u(20, filler);
            u[at] = 0xD83D;
            if (at + 1 < u.size()) u[at + 1] = 0xDE00;
            CheckAll(u);
            if (QTest::currentTestFailed()) return qWarning("pair at %zu among U+%04X", at, unsigned(filler));
        }
    }
}

void TestJetText::random() {
    // Units drawn from the kinds the conversion tells apart, ASCII and Cyrillic weighted as
    // in a register, in lengths across the block size.
    const std::vector<std::pair<char16_t, char16_t>> kinds = {
        {0x20, 0x7E},     {0x20, 0x7E},     {0x0400, 0x04FF}, {0x0400, 0x04FF}, {0x0000, 0x0001},
        {0x0080, 0x07FF}, {0x0800, 0xD7FF}, {0xD800, 0xDBFF}, {0xDC00, 0xDFFF}, {0xE000, 0xFFFF}};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        Units u(random() % 41);
        const size_t kindsHere = 1 + random() % kinds.size();  // fewer kinds: longer plain runs
        for (char16_t& c : u) {
            const auto& [low, high] = kinds[random() % kindsHere];
            c = char16_t(low + random() % (high - low + 1));
        }
        CheckAll(u);
        if (QTest::currentTestFailed()) {
            qWarning("round %d", round);
            return;
        }
    }
}

void TestJetText::compressed_data() {
    // Compressed text (after FF FE): one-byte characters, a zero byte switching to UTF-16LE
    // units and the next unit starting with a zero byte switching back.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("one-byte only") << QByteArray::fromHex("fffe41e9ff") << QStringLiteral("A\u00e9\u00ff");
    QTest::newRow("long UTF-16 run") << QByteArray::fromHex(
                                            "fffe4100"
                                            "1f04200421042104210421042104210421042d00"
                                            "0042")
                                     << QStringLiteral("A\u041f\u0420\u0421\u0421\u0421\u0421\u0421\u0421\u0421-B");
    QTest::newRow("pair in a run") << QByteArray::fromHex(
                                          "fffe00"
                                          "3dd801de"
                                          "0041")
                                   << QStringLiteral("\U0001F601A");
    QTest::newRow("pair split by the switch") << QByteArray::fromHex(
                                                     "fffe00"
                                                     "3dd8"
                                                     "00de")
                                              << QStringLiteral("\ufffd\u00de");
    QTest::newRow("odd byte in a run") << QByteArray::fromHex(
                                              "fffe00"
                                              "1f0420")
                                       << QStringLiteral("\u041f");
    QTest::newRow("run to the end") << QByteArray::fromHex(
                                           "fffe4200"
                                           "1f04")
                                    << QStringLiteral("B\u041f");
}

void TestJetText::compressed() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QCOMPARE(JetDecodeText(JetBytes(stored)), text);
}

QTEST_GUILESS_MAIN(TestJetText)
#include "test_jet_text.moc"
