// Where the memo cuts a long paragraph into pieces.
#include "vcl/MemoPieces.h"

#include <QtTest>

using namespace tv;

// Feeds MemoPieceStarts a paragraph and a length limit and compares the cuts it returns. The start
// at 0 is not listed, so a paragraph that fits gives an empty list.
class TestMemoPieces : public QObject {
    Q_OBJECT

private slots:
    void pieceStarts_data() {
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<qsizetype>>("starts");
        const QString x9(9, u'x');
        QTest::newRow("short") << "abc" << 10 << QList<qsizetype>{};
        QTest::newRow("exactly the limit") << QString(10, u'x') << 10 << QList<qsizetype>{};
        // The limit falls inside "cccc"; the last blank before it is at 9, so the next piece
        // starts at 10, just behind the blank.
        QTest::newRow("after the last blank near the limit") << "aaaa bbbb cccc dddd" << 12 << QList<qsizetype>{10};
        QTest::newRow("a blank too far back") << "a bbbbbbbbbbbbbbbbbbbb" << 12 << QList<qsizetype>{12};
        QTest::newRow("run without blanks") << QString(25, u'x') << 10 << QList<qsizetype>{10, 20};
        // The pair takes units 9 and 10, so a cut at 10 would split it; the cut moves back to 9.
        QTest::newRow("surrogate pair at the limit") << x9 + QStringLiteral("😀xxxxx") << 10 << QList<qsizetype>{9};
        QTest::newRow("combining mark at the limit") << x9 + QStringLiteral("e\u0301xxxxx") << 10 << QList<qsizetype>{9};
        QTest::newRow("non-breaking space is no blank")
            << QStringLiteral("aaaaaaaaa\u00a0bbbbbbbbb") << 12 << QList<qsizetype>{12};
    }
    void pieceStarts() {
        QFETCH(QString, paragraph);
        QFETCH(int, limit);
        QFETCH(QList<qsizetype>, starts);
        QCOMPARE(MemoPieceStarts(paragraph, limit), starts);
    }
};

QTEST_APPLESS_MAIN(TestMemoPieces)
#include "test_memo_pieces.moc"
