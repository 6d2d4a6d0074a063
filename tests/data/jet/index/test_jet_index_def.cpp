// The index definitions of a table read from its definition: names, key columns with their
// order, flags, root pages and real index numbers, on files Access wrote and on the registers;
// damaged definitions give an error. Also which changes touch an index's key.
#include "data/jet/index/JetIndexDef.h"
#include "data/jet/write/JetIndexMaintain.h"

#include <QTest>

#include "data/jet/index/test_jet_index_fixtures.h"

using namespace tv;
using namespace tv::indextest;

namespace {

// "name(col+,col-) flags @root #real", flags from P(rimary) U(nique) R(equired) N(ulls
// ignored) F(oreign key).
QString Describe(const JetTableDef& table, const JetIndexDef& index) {
    // An index names its key columns by column number, and JetColumnIndex turns that number into a
    // place in table.columns. The result is used as a subscript at once, so the index must name a
    // column the table has.
    QStringList columns;
    for (const JetIndexColumn& c : index.columns)
        columns.append(table.columns[size_t(JetColumnIndex(table, c.columnNumber))].name + (c.ascending ? "+" : "-"));
    // The letters come out in this fixed order whatever the index, so an expected string must say
    // PUR, never RUP.
    QString flags = QString(index.primary ? "P" : "") + (index.unique ? "U" : "") + (index.required ? "R" : "") +
                    (index.ignoreNulls ? "N" : "") + (index.foreignKey ? "F" : "");
    // An index without flags prints a dash, which keeps the number of parts constant: id(id+) -
    // @26 #0.
    return QStringLiteral("%1(%2) %3 @%4 #%5")
        .arg(index.name, columns.join(','), flags.isEmpty() ? "-" : flags)
        .arg(index.firstPage)
        .arg(index.realNumber);
}

// Keeps the order in which JetReadIndexes returns the indexes. readsIndexes compares the whole
// list, so the expected strings have to stand in that order as well.
QStringList Indexes(const JetFile& file, const QString& table) {
    JetTableDef def = JetReadTableDef(file, TablePage(file, table));
    QStringList out;
    for (const JetIndexDef& index : JetReadIndexes(file, def)) out.append(Describe(def, index));
    return out;
}

// A default JetCell is a null (see Null below), so a cell with a value has to clear the flag as
// well as set its member.
JetCell Cell(int64_t i) {
    JetCell c;
    c.null = false;
    c.i = i;
    return c;
}
// The fixtures header brings in another Text, for a QString. A const char* argument matches this
// one exactly, without a conversion, so the overloads do not clash.
JetCell Text(const char* t) {
    JetCell c;
    c.null = false;
    c.text = t;
    return c;
}
JetCell Null() { return JetCell(); }

}  // namespace

// Three data-driven tests, each slot run once per row of its _data partner. The first reads whole
// fixture files, the second overwrites a count in a copy of one, and the third builds its table
// and index in memory and opens no file.
class TestJetIndexDef : public QObject {
    Q_OBJECT
private slots:
    void readsIndexes_data();
    void readsIndexes();
    void damagedDefinitionsRaise_data();
    void damagedDefinitionsRaise();
    void keyChanges_data();
    void keyChanges();
};

void TestJetIndexDef::readsIndexes_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    // Read as: key column id ascending; primary, unique and required; root page 26; real index 0.
    // The producer index has no flags and its own real index, 1.
    QTest::newRow("register: primary key and producer")
        << "jet4-small.mdb"
        << "items" << QStringList{"PrimaryKey(id+) PUR @26 #0", "producer(producer+) - @27 #1"};
    // The minus after the column name is what this row is for: the sort direction is read per key
    // column.
    QTest::newRow("descending column") << "access/compIndexTestV2003.mdb"
                                       << "Table1" << QStringList{"CD_AGENTE(CD_AGENTE-) - @29 #0"};
    QTest::newRow("foreign keys, a deleted column before the first")
        << "access/indexTestV2003.mdb"
        << "Table1"
        << QStringList{"id(id+) - @26 #0", "PrimaryKey(id+) PUR @28 #1", "Table2Table1(otherfk1+) F @73 #2",
                       "Table3Table1(otherfk2+) F @74 #3"};
    // .rC and PrimaryKey have the same root page 32 and real index 1 but differ in name and in the
    // P and F flags, so those must be kept per logical index. The order also shows that real
    // numbers need not rise along the list: 1, 0, 1.
    QTest::newRow("two logical indexes share a real one")
        << "access/indexTestV2003.mdb"
        << "Table2" << QStringList{".rC(id+) URF @32 #1", "id(id+) - @31 #0", "PrimaryKey(id+) PUR @32 #1"};
    QTest::newRow("six indexes, Access 2000")
        << "access/fixedTextTestV2000.mdb"
        << "users" << QStringList{"Users2_1_idx(c_user_login+) - @24 #0", "Users2_3_idx(c_user_session+) - @25 #1",
                                  "Users2_4_idx(c_user_name+) - @26 #2",  "Users2_8_idx(c_flag_+) - @27 #3",
                                  "Users2_9_idx(d_stamp_+) - @28 #4",     "Users2CID_0(i_user_id+) PUR @29 #5"};
    // Here the real numbers run 2, 3, 4, 0, 1, so matching a logical index to a real one by its
    // position in the list would give wrong pages and columns.
    QTest::newRow("definition over two pages")
        << "access/testV2003.mdb"
        << "Table2"
        << QStringList{"column10(column10+) - @90 #2", "column14(column14+) - @91 #3", "column75(column75+) - @146 #4",
                       "id(column1+) - @33 #0", "PrimaryKey(column1+) PUR @37 #1"};
    // A table without indexes is a valid case: the result is an empty list, not an error.
    QTest::newRow("no indexes") << "access/delTestV2003.mdb"
                                << "Table" << QStringList{};
}

void TestJetIndexDef::readsIndexes() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    JetFile jet(file, ReadFixture(file));
    QCOMPARE(Indexes(jet, table), expected);
}

void TestJetIndexDef::damagedDefinitionsRaise_data() {
    // Offsets in the register's `items` definition (page 24): 0x2F logical index count, 0x33
    // real index count; the real index blocks follow the column names.
    QTest::addColumn<int>("offset");
    // The column type is uint32_t, and QTest checks the type of each value streamed into a row, so
    // the numbers below need their u suffix.
    QTest::addColumn<uint32_t>("value");
    QTest::newRow("huge real index count") << 0x33 << 0x7FFFFFFFu;
    QTest::newRow("huge logical index count") << 0x2F << 0x00FFFFFFu;
    // Unlike the two counts above, 400 is not absurd in itself; as the row's name says, it is
    // wrong because the definition has no room for that many.
    QTest::newRow("more logical than fit") << 0x2F << 400u;
}

void TestJetIndexDef::damagedDefinitionsRaise() {
    QFETCH(int, offset);
    QFETCH(uint32_t, value);
    QByteArray bytes = ReadFixture("jet4-small.mdb");
    // Pages are 4096 bytes, so page 24 starts at byte 98304 and the real index count at offset
    // 0x33 lies at 98355.
    qsizetype at = 24 * 4096 + offset;
    // Writes the value low byte first: 400 (0x190) becomes 90 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    JetFile jet("damaged", bytes);
    // The columns come from an undamaged copy, so reading them cannot be what throws. Only
    // JetReadIndexes sees the damaged bytes, through def.page, and the error has to come from
    // there.
    JetTableDef def;
    def.page = 24;
    def.columns = JetReadTableDef(JetFile("intact", ReadFixture("jet4-small.mdb")), 24).columns;
    QVERIFY_THROWS_EXCEPTION(EJetError, JetReadIndexes(jet, def));
}

void TestJetIndexDef::keyChanges_data() {
    // A two-column table: column 0 `a` (long), column 1 `b` (text); the index is on (b, a).
    QTest::addColumn<bool>("ignoreNulls");
    QTest::addColumn<int>("kind");  // 0 insert, 1 update, 2 delete
    // beforeB and afterB go into column 1, the only key column of the index that keyChanges
    // builds; the text \N stands for a null.
    QTest::addColumn<QString>("beforeB");
    QTest::addColumn<QString>("afterB");
    QTest::addColumn<bool>("changes");
    QTest::newRow("insert") << false << 0 << ""
                            << "x" << true;
    QTest::newRow("delete") << false << 2 << "x"
                            << "" << true;
    // The key stays x while column 2 goes from 0 to 8, so the row changes but its index entry does
    // not.
    QTest::newRow("update of another column") << false << 1 << "x"
                                              << "x" << false;
    QTest::newRow("update of a key column") << false << 1 << "x"
                                            << "y" << true;
    // With nulls not ignored a null key has an entry of its own, so going from x to null replaces
    // one entry with another.
    QTest::newRow("update to null") << false << 1 << "x"
                                    << "\\N" << true;
    // An index that ignores nulls holds no entry for such a row, so there is nothing to add here
    // and nothing to remove in the delete below.
    QTest::newRow("insert of a null key, nulls ignored") << true << 0 << ""
                                                         << "\\N" << false;
    QTest::newRow("delete of a null key, nulls ignored") << true << 2 << "\\N"
                                                         << "" << false;
    // The old row had no entry and the new one needs one, so this counts as a change even with
    // nulls ignored.
    QTest::newRow("null to value, nulls ignored") << true << 1 << "\\N"
                                                  << "x" << true;
}

void TestJetIndexDef::keyChanges() {
    QFETCH(bool, ignoreNulls);
    QFETCH(int, kind);
    QFETCH(QString, beforeB);
    QFETCH(QString, afterB);
    QFETCH(bool, changes);
    JetTableDef table;
    table.columns.resize(3);
    // Numbers equal positions here, so key column number 1 is also the second cell of a row.
    for (int i = 0; i < 3; ++i) table.columns[size_t(i)].number = i;
    JetIndexDef index;
    index.columns = {{1, true}};
    index.ignoreNulls = ignoreNulls;
    auto row = [](const QString& b) {
        // The bytes from toUtf8() are a temporary that lives until the end of this full
        // expression, so the pointer is still valid while Text reads it.
        return std::vector<JetCell>{Cell(7), b == "\\N" ? Null() : Text(b.toUtf8().constData()), Cell(0)};
    };
    std::vector<JetCell> before = row(beforeB), after = row(afterB);
    after[2] = Cell(8);  // a column outside the key always changes
    // An insert has no row before and a delete has none after; a null pointer says so. The unused
    // row is still built but not passed.
    QCOMPARE(JetIndexKeyChanges(table, index, kind == 0 ? nullptr : &before, kind == 2 ? nullptr : &after), changes);
}

QTEST_APPLESS_MAIN(TestJetIndexDef)
#include "test_jet_index_def.moc"
