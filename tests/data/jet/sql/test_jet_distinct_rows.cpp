// A pass that omits repeated rows for a DISTINCT omits only exact repeats of the cells SQLite
// would be handed: never rows equal only by value or under a text rule, never a row with a
// failed cell, and nothing once its memory is used up.
#include "data/jet/sql/JetDistinctRows.h"

#include <QTest>
#include <bit>
#include <cstring>
#include <stdexcept>

using namespace tv;

namespace {

// One cell of a row as the worker stores it: null, an integer, a double, or text.
struct Cell {
    enum Kind { Null, Int, Double, Text } kind = Null;
    int64_t i = 0;
    double d = 0;
    QByteArray text;
};
Cell Null() { return {}; }
Cell Int(int64_t i) { return {Cell::Int, i, 0, {}}; }
Cell Real(double d) { return {Cell::Double, 0, d, {}}; }
Cell Text(const QByteArray& t) { return {Cell::Text, 0, 0, t}; }

using Row = QList<Cell>;

// Appends `row` to `batch` as the worker does (its cells, their bytes, then its key).
void Append(JetAheadBatch& batch, const Row& row) {
    for (const Cell& c : row) {
        JetAheadCell& out = batch.cells.emplace_back();
        out.null = c.kind == Cell::Null;
        if (c.kind == Cell::Int) out.value = c.i;
        if (c.kind == Cell::Double) out.value = std::bit_cast<int64_t>(c.d);
        if (c.kind == Cell::Text) {
            out.value = int64_t(batch.bytes.size());
            out.size = uint32_t(c.text.size());
            std::memcpy(batch.bytes.Room(size_t(c.text.size()) + 1), c.text.constData(), size_t(c.text.size()) + 1);
            batch.bytes.Keep(size_t(c.text.size()) + 1);
        }
    }
}

// Whether the second row repeats the first, the two in one batch or in two; columns whose
// first row holds text hold bytes.
bool Repeats(const Row& first, const Row& second, bool sameBatch) {
    std::vector<bool> holdsBytes;
    for (const Cell& c : first) holdsBytes.push_back(c.kind == Cell::Text);
    JetDistinctRows distinct(holdsBytes);
    JetAheadBatch a, b;
    a.width = b.width = size_t(first.size());
    Append(a, first);
    if (distinct.Repeats(a, 0)) throw std::logic_error("the first row repeats nothing");
    a.keys.push_back(1);
    JetAheadBatch& next = sameBatch ? a : b;
    Append(next, second);
    return distinct.Repeats(next, next.Rows());
}

}  // namespace

Q_DECLARE_METATYPE(Row)

class TestJetDistinctRows : public QObject {
    Q_OBJECT

private slots:
    void onlyExactRepeats_data() {
        QTest::addColumn<Row>("first");
        QTest::addColumn<Row>("second");
        QTest::addColumn<bool>("repeats");
        QTest::newRow("the same text") << Row{Text("Ан-2")} << Row{Text("Ан-2")} << true;
        QTest::newRow("text of another case") << Row{Text("Ан-2")} << Row{Text("АН-2")} << false;
        QTest::newRow("text with a trailing blank") << Row{Text("Ан-2")} << Row{Text("Ан-2 ")} << false;
        QTest::newRow("text cut short") << Row{Text("Ан-2")} << Row{Text("Ан-")} << false;
        QTest::newRow("text past a zero byte") << Row{Text(QByteArray("a\0b", 3))} << Row{Text("a")} << false;
        QTest::newRow("two nulls") << Row{Null()} << Row{Null()} << true;
        QTest::newRow("null and empty text") << Row{Null()} << Row{Text("")} << false;
        QTest::newRow("empty text and null") << Row{Text("")} << Row{Null()} << false;
        QTest::newRow("null and zero") << Row{Int(0)} << Row{Null()} << false;
        QTest::newRow("the same integer") << Row{Int(12)} << Row{Int(12)} << true;
        QTest::newRow("another integer") << Row{Int(12)} << Row{Int(13)} << false;
        QTest::newRow("0.0 and -0.0") << Row{Real(0.0)} << Row{Real(-0.0)} << false;
        QTest::newRow("the same double") << Row{Real(1.5)} << Row{Real(1.5)} << true;
        QTest::newRow("two columns the same") << Row{Text("Ан-2"), Int(1)} << Row{Text("Ан-2"), Int(1)} << true;
        QTest::newRow("two columns, the second differs") << Row{Text("Ан-2"), Int(1)} << Row{Text("Ан-2"), Int(2)} << false;
        QTest::newRow("text moved across two columns") << Row{Text("ab"), Text("")} << Row{Text("a"), Text("b")} << false;
        QTest::newRow("a null in the second column") << Row{Text("a"), Null()} << Row{Text("a"), Text("")} << false;
        QTest::newRow("no column at all") << Row{} << Row{} << true;
    }
    void onlyExactRepeats() {
        QFETCH(Row, first);
        QFETCH(Row, second);
        QFETCH(bool, repeats);
        QCOMPARE(Repeats(first, second, true), repeats);
        QCOMPARE(Repeats(first, second, false), repeats);  // a row remembered outlives its batch
    }

    // A row with a failed cell is handed out, and is not remembered: the row after it that has
    // the same cells is handed out too.
    void failedCellNeverOmitted() {
        JetDistinctRows distinct({true});
        JetAheadBatch batch;
        batch.width = 1;
        Append(batch, {Text("Ан-2")});
        batch.errors.push_back({0, 0, std::make_exception_ptr(std::runtime_error("damaged"))});
        QVERIFY(!distinct.Repeats(batch, 0));
        batch.keys.push_back(1);
        Append(batch, {Text("Ан-2")});
        QVERIFY(!distinct.Repeats(batch, 1));
        batch.keys.push_back(2);
        Append(batch, {Text("Ан-2")});
        QVERIFY(distinct.Repeats(batch, 2));
    }

    // Once its memory is used up, nothing is omitted any more, not even a row remembered before.
    void nothingOmittedOnceFull() {
        JetDistinctRows distinct({false}, 200);
        JetAheadBatch batch;
        batch.width = 1;
        int64_t kept = 0;
        for (; !distinct.Full(); ++kept) {
            Append(batch, {Int(kept)});
            QVERIFY(!distinct.Repeats(batch, batch.Rows()));
            batch.keys.push_back(uint32_t(kept));
        }
        QVERIFY(kept >= 2);
        Append(batch, {Int(0)});
        QVERIFY(!distinct.Repeats(batch, batch.Rows()));
    }
};

QTEST_APPLESS_MAIN(TestJetDistinctRows)
#include "test_jet_distinct_rows.moc"
