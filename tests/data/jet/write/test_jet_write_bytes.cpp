// The checked writes into page buffers: a write that fits lands where it is aimed, little-endian
// (or big-endian where asked); one that reaches past the span raises "damaged file" and changes
// no byte, inside the span or beside it.
#include "data/jet/format/JetWriteBytes.h"

#include <QTest>
#include <functional>

using namespace tv;

namespace {

// A buffer with guard bytes around a 16-byte span in its middle.
constexpr qsizetype kGuard = 8;
constexpr size_t kSpan = 16;

using Write = std::function<void(JetWriteBytes&)>;

}  // namespace

Q_DECLARE_METATYPE(Write)

class TestJetWriteBytes : public QObject {
    Q_OBJECT

private slots:
    void writes_data();
    void writes();
    void subSpanStaysInside();
    void bitmapBits();
};

void TestJetWriteBytes::writes_data() {
    QTest::addColumn<Write>("write");
    QTest::addColumn<QByteArray>("expected");  // the span afterwards, or empty when the write must be refused
    auto at = [](size_t offset, QByteArray bytes) {
        QByteArray span(kSpan, '\0');
        span.replace(qsizetype(offset), bytes.size(), bytes);
        return span;
    };
    QTest::newRow("u16 at the end") << Write([](JetWriteBytes& w) { w.PutU16(14, 0x1234); }) << at(14, "\x34\x12");
    QTest::newRow("u16 one past") << Write([](JetWriteBytes& w) { w.PutU16(15, 0x1234); }) << QByteArray();
    QTest::newRow("u24") << Write([](JetWriteBytes& w) { w.PutU24(13, 0x123456); }) << at(13, "\x56\x34\x12");
    QTest::newRow("u32 at the end") << Write([](JetWriteBytes& w) { w.PutU32(12, 0x01020304); })
                                    << at(12, "\x04\x03\x02\x01");
    QTest::newRow("u32 one past") << Write([](JetWriteBytes& w) { w.PutU32(13, 1); }) << QByteArray();
    QTest::newRow("u32 far past (no overflow)")
        << Write([](JetWriteBytes& w) { w.PutU32(SIZE_MAX - 1, 1); }) << QByteArray();
    QTest::newRow("u64 one past") << Write([](JetWriteBytes& w) { w.PutU64(9, 1); }) << QByteArray();
    QTest::newRow("big-endian") << Write([](JetWriteBytes& w) { w.PutBigEndian(0, 0x010203, 3); }) << at(0, "\x01\x02\x03");
    QTest::newRow("big-endian one past") << Write([](JetWriteBytes& w) { w.PutBigEndian(14, 1, 3); }) << QByteArray();
    QTest::newRow("bytes to the end") << Write([](JetWriteBytes& w) { w.Put(10, "abcdef"); }) << at(10, "abcdef");
    QTest::newRow("bytes one past") << Write([](JetWriteBytes& w) { w.Put(11, "abcdef"); }) << QByteArray();
    QTest::newRow("fill all") << Write([](JetWriteBytes& w) { w.Fill(0, kSpan, 0x55); })
                              << QByteArray(kSpan, '\x55');
    QTest::newRow("fill one past") << Write([](JetWriteBytes& w) { w.Fill(1, kSpan, 0x55); }) << QByteArray();
    QTest::newRow("last bit") << Write([](JetWriteBytes& w) { w.SetBit(kSpan * 8 - 1, true); }) << at(15, "\x80");
    QTest::newRow("bit one past") << Write([](JetWriteBytes& w) { w.SetBit(kSpan * 8, true); }) << QByteArray();
}

void TestJetWriteBytes::writes() {
    QFETCH(Write, write);
    QFETCH(QByteArray, expected);
    QByteArray buffer(kGuard + qsizetype(kSpan) + kGuard, '\0');
    const QByteArray before = buffer;
    JetWriteBytes span(reinterpret_cast<uint8_t*>(buffer.data()) + kGuard, kSpan);
    if (expected.isEmpty()) {
        try {
            write(span);
            QFAIL("the write was taken");
        } catch (const EJetError& e) {
            QVERIFY2(e.Message().startsWith("damaged file: "), qPrintable(e.Message()));
        }
        QCOMPARE(buffer, before);
        return;
    }
    write(span);
    QCOMPARE(buffer.mid(kGuard, qsizetype(kSpan)), expected);
    QCOMPARE(buffer.left(kGuard), before.left(kGuard));
    QCOMPARE(buffer.right(kGuard), before.right(kGuard));
}

// A sub-span is checked against its own bounds, not its parent's.
void TestJetWriteBytes::subSpanStaysInside() {
    QByteArray buffer(32, '\0');
    JetWriteBytes whole(buffer);
    JetWriteBytes part = whole.Sub(8, 8);
    part.PutU32(4, 0xFFFFFFFF);
    QCOMPARE(buffer.mid(12, 4), QByteArray(4, '\xFF'));
    QVERIFY_THROWS_EXCEPTION(EJetError, part.PutU32(5, 0));
    QVERIFY_THROWS_EXCEPTION(EJetError, whole.Sub(30, 4));
    QCOMPARE(buffer.count('\xFF'), 4);
}

// A span over a QByteArray that shares its bytes with a copy writes into its own array only.
void TestJetWriteBytes::bitmapBits() {
    QByteArray original(4, '\0');
    QByteArray copy = original;
    JetWriteBytes bits(copy);
    bits.SetBit(9, true);
    bits.SetBit(31, true);
    QVERIFY(bits.Bit(9) && bits.Bit(31) && !bits.Bit(8));
    bits.SetBit(31, false);
    QCOMPARE(copy, QByteArray("\x00\x02\x00\x00", 4));
    QCOMPARE(original, QByteArray(4, '\0'));
}

QTEST_APPLESS_MAIN(TestJetWriteBytes)
#include "test_jet_write_bytes.moc"
