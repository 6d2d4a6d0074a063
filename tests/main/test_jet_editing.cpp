// Editing a Jet 4.0 register through the real window: cells and the memo written back when the
// current row moves, an indexed column, new and deleted rows, long comments that grow and
// shrink, Cyrillic case variants, empty text and null, two copies of the program on one file, and
// a read-only file. Every file written is read back by a fresh reader of ours, by jet-check and
// by mdb-export, and a copy is left for the independent checker.
#include "app/Application.h"
#include "data/ADO.h"
#include "data/jet/format/JetDatabase.h"
#include "data/jet/format/JetRow.h"
#include "main/Main.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tv;
using namespace tv::test;

namespace {

const QString kFixtures = QStringLiteral(TALVORENT_FIXTURES_DIR);
const QString kOut = QStringLiteral(TALVORENT_JET_OUT);
const QString kJetCheck = QStringLiteral(TALVORENT_BINARY_DIR "/tools/jet-check");

// A copy of a Jet fixture (by default the small register) for the main window to open.
std::function<void(const QString& path)> Fixture(const QString& name = QStringLiteral("jet4-small.mdb")) {
    return CopyOfRegister(kFixtures + "/" + name);
}

QWidget* ItemGrid(const MainWindow& w) { return w.form->DBGrid2->View()->viewport(); }
QWidget* Focus() { return QApplication::focusWidget(); }

// A click on item row `row` in the middle of the grid, then Home and Right to column `col`
// (the grid may be scrolled sideways, so no column is sure to be in view).
void GoToCell(MainWindow& w, int row, int col) {
    QWidget* vp = ItemGrid(w);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier,
                      QPoint(vp->width() / 2, w.form->DBGrid2->CellRect(row, 1).center().y()));
    QTest::keyClick(vp, Qt::Key_Home);
    for (int c = 0; c < col; ++c) QTest::keyClick(vp, Qt::Key_Right);
}

// Clicks the model `name` (in any case) in the model grid, first bringing it into view with
// the keys (which reload nothing) and making a neighbour current, so the click reloads.
void ListModel(MainWindow& w, const QString& name) {
    TADODataSet* models = w.form->ADODataSet1;
    TField* f = models->FieldByName(QStringLiteral("producer"));
    int row = -1;
    for (int r = 0; r < models->RecordCount() && row < 0; ++r)
        if (f->ValueAt(r).toString().compare(name, Qt::CaseInsensitive) == 0) row = r;
    QVERIFY2(row >= 0, qPrintable(name));
    QWidget* vp = w.form->DBGrid1->View()->viewport();
    vp->setFocus();
    QTest::keyClick(vp, Qt::Key_Home, Qt::ControlModifier);
    const int neighbour = row + 1 < models->RecordCount() ? row + 1 : row - 1;
    for (int r = 0; r < neighbour; ++r) QTest::keyClick(vp, Qt::Key_Down);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, w.form->DBGrid1->CellRect(row, 0).center());
    QCoreApplication::processEvents();
    QCOMPARE(models->RecNo(), row + 1);
    QVERIFY(w.form->ADODataSet2->Active());
}

// The row number in the item list of the airframe with key `id`, -1 when it is not listed.
int ItemRow(const MainWindow& w, int id) {
    TADODataSet* ds = w.form->ADODataSet2;
    TField* f = ds->FieldByName(QStringLiteral("id"));
    for (int r = 0; r < ds->RecordCount(); ++r)
        if (f->ValueAt(r).toInt() == id) return r;
    return -1;
}

// The stored rows of items as a fresh reader of ours sees them: id -> column -> value (null as
// an invalid QVariant).
QHash<int, QHash<QString, QVariant>> StoredRows(const QString& path) {
    QHash<int, QHash<QString, QVariant>> out;
    JetDatabase db(path);
    const JetTableDef def = db.Table(QStringLiteral("items"));
    db.ReadRows(def, [&](const std::vector<JetCell>& cells) {
        QHash<QString, QVariant> row;
        int id = 0;
        for (size_t c = 0; c < def.columns.size(); ++c) {
            const JetColumn& col = def.columns[c];
            QVariant v;
            if (!cells[c].null)
                v = col.type == JetType::Text || col.type == JetType::Memo ? QVariant(QString::fromUtf8(cells[c].text))
                                                                           : QVariant(qlonglong(cells[c].i));
            if (col.name == QLatin1String("id")) id = v.toInt();
            row.insert(col.name, v);
        }
        out.insert(id, row);
    });
    return out;
}

QVariant Stored(const QString& path, int id, const QString& column) {
    const auto rows = StoredRows(path);
    return rows.contains(id) ? rows[id].value(column) : QVariant(QStringLiteral("<no row>"));
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// jet-check's verdict on the file: "ok" or its problems.
QString JetCheck(const QString& path) {
    QProcess p;
    p.start(kJetCheck, {path});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// mdb-export's lines for items (no header, escapes on).
QStringList MdbExport(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("mdb-export"), {QStringLiteral("-H"), QStringLiteral("-e"), path, QStringLiteral("items")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {QStringLiteral("mdb-export failed: ") + QString::fromUtf8(p.readAllStandardError())};
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Closes the window, checks the file with jet-check and mdb-export, and leaves a copy of it.
void Finish(MainWindow& w, const QString& name, int rows) {
    w.Close();
    QVERIFY(!QFile::exists(w.RegisterPath() + "-journal"));
    const QString target = kOut + "/test_jet_editing-" + name + ".mdb";
    QDir().mkpath(kOut);
    QFile::remove(target);
    QVERIFY(QFile::copy(w.RegisterPath(), target));
    QCOMPARE(JetCheck(w.RegisterPath()), QString("ok"));
    QCOMPARE(MdbExport(w.RegisterPath()).size(), qsizetype(rows));
}

// Clicks into the memo and replaces its text with `text`: selects all, then pastes it (or
// deletes the selection when `text` is empty).
void SetMemo(MainWindow& w, const QString& text) {
    QPlainTextEdit* memo = w.form->DBMemo1->Memo();
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(memo, Qt::Key_Delete);
    } else {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    }
}

// Lists the airframes whose registration history holds `text` and makes row `row` current by a
// click on its `reg` cell.
void SearchAndPick(MainWindow& w, const QString& text, int row = 0) {
    w.form->Edit1->SetText(text);
    QTest::mouseClick(w.form->Button1->Button(), Qt::LeftButton);
    QVERIFY(w.form->ADODataSet2->Active());
    QVERIFY(w.form->ADODataSet2->RecordCount() > row);
    QTest::mouseClick(ItemGrid(w), Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(row, 1).center());
}

QString CurrentId(const MainWindow& w) { return w.form->ADODataSet2->FieldByName("id")->AsString(); }

// The snapshot's values of one column of the item list, blank-separated.
QString Listed(const MainWindow& w, const QString& column = QStringLiteral("id")) {
    QStringList out;
    TADODataSet* ds = w.form->ADODataSet2;
    if (!ds->Active()) return QStringLiteral("<closed>");
    for (int r = 0; r < ds->RecordCount(); ++r) out << ds->FieldByName(column)->ValueAt(r).toString();
    return out.join(u' ');
}

// Another copy of the program on the same register, in a process of its own (this test
// program started with "--second-copy DIR"), driven one command a line: see RunSecondCopy.
class SecondCopy {
public:
    explicit SecondCopy(const QString& dir, bool asNobody = false) {
        QStringList args{QStringLiteral("--second-copy"), dir};
        if (asNobody && ::getuid() == 0) args << QStringLiteral("--as-nobody");
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(QCoreApplication::applicationFilePath(), args);
        started_ = p_.waitForStarted() && Ask("ready") == QLatin1String("ready");
    }
    ~SecondCopy() {
        p_.closeWriteChannel();
        if (!p_.waitForFinished(60000)) p_.kill();
    }
    bool Started() const { return started_; }
    // Sends one command and returns the one line of its answer.
    QString Ask(const QString& command) {
        p_.write(command.toUtf8() + '\n');
        while (!p_.canReadLine())
            if (!p_.waitForReadyRead(60000)) return QStringLiteral("<no answer>");
        return QString::fromUtf8(p_.readLine()).chopped(1);
    }

private:
    QProcess p_;
    bool started_ = false;
};

// The other side of SecondCopy: a window over the register in `dir`, then one answer line per
// command line read:
//   ready                 -> "ready"
//   list MODEL            -> the ids the item list holds
//   type ID COL TEXT      -> "ok": the airframe ID's column COL typed over with TEXT
//   post                  -> Down, then the item list's state and the messages shown since the
//                            last command, "|"-separated
//   delete ID             -> Ctrl+Delete on the airframe ID, confirmed: the ids then listed
//                            and the messages shown, "|"-separated
//   insert TEXT           -> Insert on the first row, TEXT typed into its reg, Up: the ids
//                            then listed and the messages shown, "|"-separated
//   get COLUMN            -> the item list's values of COLUMN
int RunSecondCopy(int argc, char** argv) {
    if (argc > 3 && qstrcmp(argv[3], "--as-nobody") == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
    int qtArgc = 1;
    TApplication app(qtArgc, argv);
    Application = &app;
    app.Initialize();
    {
        MainWindow w(QString::fromLocal8Bit(argv[2]));
        const bool active = w.Active();
        QTextStream in(stdin), out(stdout);
        for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
            const QStringList word = line.split(u' ');
            QString answer;
            if (word[0] == "ready") {
                answer = active ? "ready" : "not active";
            } else if (word[0] == "list") {
                ListModel(w, line.section(u' ', 1));
                answer = Listed(w);
            } else if (word[0] == "type") {
                GoToCell(w, ItemRow(w, word[1].toInt()), word[2].toInt());
                TypeText(ItemGrid(w), line.section(u' ', 3));
                answer = "ok";
            } else if (word[0] == "post") {
                QTest::keyClick(Focus(), Qt::Key_Down);
                answer = QString::number(int(w.form->ADODataSet2->State())) + "|" + w.boxes.texts.join(u'|');
            } else if (word[0] == "delete") {
                GoToCell(w, ItemRow(w, word[1].toInt()), 1);
                QTest::keyClick(Focus(), Qt::Key_Delete, Qt::ControlModifier);
                answer = Listed(w) + "|" + w.boxes.texts.join(u'|');
                w.Reactivate();
            } else if (word[0] == "insert") {
                GoToCell(w, 0, 1);
                QTest::keyClick(ItemGrid(w), Qt::Key_Insert);
                TypeText(ItemGrid(w), line.section(u' ', 1));
                QTest::keyClick(Focus(), Qt::Key_Up);
                answer = Listed(w) + "|" + w.boxes.texts.join(u'|');
            } else if (word[0] == "get") {
                answer = Listed(w, word[1]);
            }
            w.boxes.Clear();
            out << answer << Qt::endl;
        }
    }
    app.Shutdown();
    Application = nullptr;
    return 0;
}

}  // namespace

class TestJetEditing : public QObject {
    Q_OBJECT
private slots:
    // A cell typed over and left by Down: the row is written, the other columns kept.
    void cellIsWrittenWhenTheRowMoves_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("reg") << 1 << "reg"
                             << "RA-07845";
        QTest::newRow("state-yo") << 4 << "state"
                                  << "Ещё летает, ёмкость бака";
        QTest::newRow("producer-indexed") << 0 << "producer"
                                          << "АН-2Р";
        QTest::newRow("reg-full-length") << 1 << "reg"
                                         << "ЁЁЁЁЁЁЁЁЁЁёёёёёёёёёё";
        QTest::newRow("producer-blanks") << 0 << "producer"
                                         << "  Ан 2  ";
        QTest::newRow("producer-full-length") << 0 << "producer" << QString("ЁжИк-").repeated(10);
        QTest::newRow("producer-punctuation") << 0 << "producer"
                                              << "Ил-14 'Крейт' (№ 2), ДОСААФ/ВВС";
        QTest::newRow("producer-symbol") << 0 << "producer"
                                         << "Ан-2✈";
        QTest::newRow("producer-greek") << 0 << "producer"
                                        << "Ан-2αβ";
        QTest::newRow("producer-cjk") << 0 << "producer"
                                      << "Ан-2中";
        QTest::newRow("state-rare") << 4 << "state"
                                    << "Ан-2ꙮ";
        QTest::newRow("producer-ukrainian") << 0 << "producer"
                                            << "Їжак-Ґ";
        QTest::newRow("producer-accents") << 0 << "producer"
                                          << "Aérospatiale Ñ";
        QTest::newRow("history-full-length") << 3 << "reg_history" << QString("СССР-07845, ").repeated(21).left(255);
    }
    void cellIsWrittenWhenTheRowMoves() {
        QFETCH(int, col);
        QFETCH(QString, column);
        QFETCH(QString, text);
        MainWindow w(Fixture());
        ListModel(w, "Ан-2");
        const int row = ItemRow(w, 1);
        QVERIFY(row >= 0);
        GoToCell(w, row, col);
        QCOMPARE(w.form->DBGrid2->SelectedColumn()->FieldName(), column);
        TypeText(ItemGrid(w), text);
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QCOMPARE(Stored(w.RegisterPath(), 1, column).toString(), text);
        QCOMPARE(Stored(w.RegisterPath(), 1, "serial").toString(), QString("1G185-14"));
        Finish(w, "cell-" + QString(QTest::currentDataTag()).replace(' ', '_').replace(',', ""), 60);
    }

    // One airframe's comment written again and again, through every form a long value takes:
    // inline in the row, on one long-value page, on a chain of pages, and back; null and
    // line breaks as well. Each write is read back at once and the file checked.
    void commentGrowsAndShrinks_data() {
        QTest::addColumn<QStringList>("steps");
        const QString cyr = QStringLiteral("Ёлка ёжик ЖЖЖ ");  // not compressible: two bytes a letter
        const QString lat = QStringLiteral("Li-2 RA-1234 ");   // compressible: one byte a letter
        QTest::newRow("cyrillic") << QStringList{"коротко",          cyr.repeated(130), cyr.repeated(450),
                                                 cyr.repeated(1200), cyr.repeated(130), "снова коротко 😀 ✈",
                                                 cyr.repeated(450)};
        QTest::newRow("latin") << QStringList{lat.repeated(300), lat.repeated(1200), "short", lat.repeated(3000), "x"};
        QTest::newRow("line breaks and null")
            << QStringList{"", "строка 1\nстрока 2\n\nстрока 4", cyr.repeated(400) + "\nконец"};
    }
    void commentGrowsAndShrinks() {
        QFETCH(QStringList, steps);
        MainWindow w(Fixture());
        const int id = 34;  // an Ил-62 with the longest comment, on a chain of pages
        ListModel(w, "Ил-62");
        QCOMPARE(w.form->ADODataSet2->RecordCount(), 2);
        for (const QString& text : steps) {
            GoToCell(w, ItemRow(w, id), 1);
            SetMemo(w, text);
            GoToCell(w, 1 - ItemRow(w, id), 1);  // the other airframe: the comment is written
            QCOMPARE(w.boxes.texts, QStringList());
            QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
            const QVariant stored = Stored(w.RegisterPath(), id, "comment");
            QCOMPARE(stored.isValid(), !text.isEmpty());
            QCOMPARE(stored.toString(), QString(text).replace("\n", "\r\n"));  // line breaks stored as CR LF
            QCOMPARE(JetCheck(w.RegisterPath()), QString("ok"));
        }
        Finish(w, QString("comment-") + QString(QTest::currentDataTag()).replace(' ', '-'), 60);
    }

    // A write of one column keeps every other value of the row in its stored form: empty text
    // stays empty text, null stays null, line breaks stay CR LF.
    void otherValuesKeepTheirForm_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("watched");
        QTest::newRow("empty comment") << 28 << 1 << "comment";
        QTest::newRow("empty history") << 41 << 4 << "reg_history";
        QTest::newRow("null comment") << 2 << 1 << "comment";
        QTest::newRow("comment with CR LF") << 4 << 2 << "comment";
    }
    void otherValuesKeepTheirForm() {
        QFETCH(int, id);
        QFETCH(int, col);
        QFETCH(QString, watched);
        MainWindow w(Fixture());
        const QVariant before = Stored(w.RegisterPath(), id, watched);
        ListModel(w, Stored(w.RegisterPath(), id, "producer").toString());
        GoToCell(w, ItemRow(w, id), col);
        QCOMPARE(CurrentId(w), QString::number(id));
        TypeText(ItemGrid(w), "Ж");
        QTest::keyClick(Focus(), Qt::Key_Down);  // written; on the last row a new row begins
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(Stored(w.RegisterPath(), id, watched), before);
        QCOMPARE(Stored(w.RegisterPath(), id, watched).isValid(), before.isValid());
        QVERIFY(Stored(w.RegisterPath(), id, "reg").toString().contains(QString("Ж")) || col != 1);
        Finish(w, QString("keep-") + QString(QTest::currentDataTag()).replace(' ', '-'), 60);
    }

    // A new row typed into the item grid, with a long comment: written with the next autonumber, which the list
    // shows at once; then deleted again after the confirmation.
    void newRowIsWrittenAndDeleted() {
        MainWindow w(Fixture());
        ListModel(w, "Ан-2");
        const int listed = w.form->ADODataSet2->RecordCount();
        GoToCell(w, 0, 1);
        QTest::keyClick(ItemGrid(w), Qt::Key_Insert);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QTest::keyClick(ItemGrid(w), Qt::Key_Left);
        TypeText(ItemGrid(w), "Ан-2");
        QTest::keyClick(Focus(), Qt::Key_Tab);
        TypeText(Focus(), "RA-01234");
        const QString comment = QString("Новый борт, ёмкость ").repeated(400);  // on a chain of long-value pages
        SetMemo(w, comment);
        GoToCell(w, 2, 1);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(w.form->ADODataSet2->RecordCount(), listed + 1);
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        const int id = w.form->ADODataSet2->FieldByName("id")->ValueAt(ItemRow(w, 61)).toInt();
        QCOMPARE(id, 61);
        QCOMPARE(Stored(w.RegisterPath(), 61, "reg").toString(), QString("RA-01234"));
        QCOMPARE(Stored(w.RegisterPath(), 61, "producer").toString(), QString("Ан-2"));
        QCOMPARE(Stored(w.RegisterPath(), 61, "comment").toString(), comment);
        QCOMPARE(JetCheck(w.RegisterPath()), QString("ok"));

        // Reopened, the model lists it through the index on producer.
        w.Close();
        QVERIFY(w.Reopen());
        ListModel(w, "Ан-2");
        QVERIFY(ItemRow(w, 61) >= 0);
        GoToCell(w, ItemRow(w, 61), 1);
        QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts, QStringList{"Delete record?"});
        w.Reactivate();
        QCOMPARE(ItemRow(w, 61), -1);
        QCOMPARE(Stored(w.RegisterPath(), 61, "reg").toString(), QString("<no row>"));
        QCOMPARE(StoredRows(w.RegisterPath()).size(), qsizetype(60));
        Finish(w, "insert-then-delete", 60);
    }

    // Deleting rows of the fixture: each leaves the list and the file; the rest stay whole.
    void deletedRowsLeaveTheFile_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("one of a model") << "Ан-2" << QList<int>{1};
        QTest::newRow("every row of a model") << "Ил-62" << QList<int>{34, 33};
        QTest::newRow("case variants") << "Ан-2" << QList<int>{3, 4, 6};
    }
    void deletedRowsLeaveTheFile() {
        QFETCH(QString, model);
        QFETCH(QList<int>, ids);
        MainWindow w(Fixture());
        const auto before = StoredRows(w.RegisterPath());
        ListModel(w, model);
        for (int id : ids) {
            QVERIFY(ItemRow(w, id) >= 0);
            GoToCell(w, ItemRow(w, id), 1);
            QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
            w.Reactivate();
            QCOMPARE(ItemRow(w, id), -1);
        }
        QCOMPARE(w.boxes.texts, QStringList(ids.size(), "Delete record?"));
        auto expected = before;
        for (int id : ids) expected.remove(id);
        QCOMPARE(StoredRows(w.RegisterPath()), expected);
        Finish(w, QString("delete-") + QString(QTest::currentDataTag()).replace(' ', '-'), 60 - ids.size());
    }

    // A model changed to another spelling or another model: after reopening, browsing finds
    // the airframe under its new model in any case, and no longer under the old one.
    void changedModelIsFoundUnderItsNewName_data() {
        QTest::addColumn<QString>("producer");
        QTest::addColumn<QString>("browse");
        QTest::newRow("case only") << "АН-2"
                                   << "ан-2";
        QTest::newRow("another model") << "Ту-134"
                                       << "ТУ-134";
        QTest::newRow("with yo") << "Ёлка-1"
                                 << "ёЛКА-1";
        QTest::newRow("latin") << "yak-40"
                               << "YAK-40";
    }
    void changedModelIsFoundUnderItsNewName() {
        QFETCH(QString, producer);
        QFETCH(QString, browse);
        MainWindow w(Fixture());
        ListModel(w, "Ан-2");
        GoToCell(w, ItemRow(w, 5), 0);
        QTest::keyClick(ItemGrid(w), Qt::Key_F2);
        QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
        TypeText(Focus(), producer);
        QTest::keyClick(Focus(), Qt::Key_Up);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(Stored(w.RegisterPath(), 5, "producer").toString(), producer);
        w.Close();
        QVERIFY(w.Reopen());
        ListModel(w, browse);
        QVERIFY(ItemRow(w, 5) >= 0);
        if (browse.compare("ан-2", Qt::CaseInsensitive) != 0) {
            ListModel(w, "Ан-2");
            QCOMPARE(ItemRow(w, 5), -1);
        }
        Finish(w, QString("model-") + QString(QTest::currentDataTag()).replace(' ', '-'), 60);
    }

    // Two copies of the program on one register: each sees the other's write at its next
    // reload; a write of a row the other copy changed or deleted meanwhile is refused, the row
    // staying in editing with its change.
    void twoCopiesOnOneRegister() {
        MainWindow a(Fixture());
        ListModel(a, "Ан-2");
        SecondCopy b(a.Dir());
        QVERIFY(b.Started());
        QCOMPARE(b.Ask("list Ан-2"), Listed(a));

        GoToCell(a, ItemRow(a, 1), 1);
        TypeText(ItemGrid(a), "RA-00001");
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(a.boxes.texts, QStringList());
        QCOMPARE(b.Ask("get reg").section(u' ', 0, 0), QString("СССР-07845"));  // not reloaded yet
        b.Ask("list Ан-2");
        QCOMPARE(b.Ask("get reg").section(u' ', 0, 0), QString("RA-00001"));

        QCOMPARE(b.Ask("type 2 4 продан"), QString("ok"));
        QCOMPARE(b.Ask("post"), QString("1|"));
        GoToCell(a, ItemRow(a, 2), 1);
        TypeText(ItemGrid(a), "RA-00002");
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(a.boxes.texts, QStringList{"Row cannot be located for updating. Some values may have been changed "
                                            "since it was last read."});
        QCOMPARE(a.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(CurrentId(a), QString("2"));
        QCOMPARE(a.form->ADODataSet2->FieldByName("reg")->AsString(), QString("RA-00002"));
        QCOMPARE(Stored(a.RegisterPath(), 2, "reg").toString(), QString("СССР-40512"));
        QCOMPARE(Stored(a.RegisterPath(), 2, "state").toString(), QString("продан"));

        // B, reloaded since A's write of row 1, writes it again: accepted.
        QCOMPARE(b.Ask("type 1 2 1G185-99"), QString("ok"));
        QCOMPARE(b.Ask("post"), QString("1|"));
        a.boxes.Clear();
        a.Reactivate();
        QTest::keyClick(Focus(), Qt::Key_Escape);  // A drops its refused change
        QTest::keyClick(Focus(), Qt::Key_Escape);
        ListModel(a, "Ан-2");
        QCOMPARE(Listed(a, "serial").section(u' ', 0, 0), QString("1G185-99"));
        QCOMPARE(Listed(a, "state").section(u' ', 1, 1), QString("продан"));
        QCOMPARE(Stored(a.RegisterPath(), 1, "reg").toString(), QString("RA-00001"));

        // B deletes a row and changes another that A still lists as they were.
        QCOMPARE(b.Ask("delete 3"), QString("1 2 4 5 6|Delete record?"));
        QCOMPARE(b.Ask("type 4 4 продан"), QString("ok"));
        QCOMPARE(b.Ask("post"), QString("1|"));
        a.boxes.Clear();
        GoToCell(a, ItemRow(a, 3), 1);
        TypeText(ItemGrid(a), "RA-00003");
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(a.boxes.texts, QStringList{"Row cannot be located for updating. Some values may have been changed "
                                            "since it was last read."});
        QCOMPARE(CurrentId(a), QString("3"));
        a.Reactivate();
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QCOMPARE(a.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        a.boxes.Clear();
        GoToCell(a, ItemRow(a, 4), 1);
        QTest::keyClick(Focus(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(a.boxes.texts, (QStringList{"Delete record?",
                                             "Row cannot be located for deleting. Some values may "
                                             "have been changed since it was last read."}));
        QVERIFY(ItemRow(a, 4) >= 0);
        QCOMPARE(Stored(a.RegisterPath(), 4, "state").toString(), QString("продан"));
        QCOMPARE(Stored(a.RegisterPath(), 3, "reg").toString(), QString("<no row>"));
        Finish(a, "two-copies", 59);
    }

    // A register the user may not write, or in a folder the user may not write (where the
    // journal would go): it opens for reading, a post shows why it is refused and keeps the row
    // in editing, and the file stays as it was. Root writes whatever the modes say, so the other
    // copy runs as nobody then.
    void readOnlyRegisterIsBrowsedNotWritten_data() {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file") << 0444 << 0777 << "the file '%1' may not be written";
        QTest::newRow("folder") << 0666 << 0555 << "the folder of '%1' may not be written";
    }
    void readOnlyRegisterIsBrowsedNotWritten() {
        QFETCH(int, fileMode);
        QFETCH(int, dirMode);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("merovane.mdb");
        QVERIFY(QFile::copy(kFixtures + "/jet4-small.mdb", path));
        const QByteArray before = ReadAll(path);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(dirMode)), 0);
        {
            SecondCopy b(dir.path(), true);
            QVERIFY(b.Started());
            QCOMPARE(b.Ask("list Ан-2"), QString("1 2 3 4 5 6"));
            QCOMPARE(b.Ask("type 1 1 RA-1"), QString("ok"));
            QCOMPARE(b.Ask("post"), QString("2|Cannot update. Database or object is read-only (%1)").arg(reason.arg(path)));
            QCOMPARE(b.Ask("get reg").section(u' ', 0, 0), QString("RA-1"));
            QCOMPARE(b.Ask("get state").section(u' ', 0, 0), QString("эксплуатируется"));
        }
        QCOMPARE(ReadAll(path), before);
        QVERIFY(!QFile::exists(path + "-journal"));
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    }

    // The register of 100,000 airframes, its producer index holding 20,000 equal keys of
    // Ан-2: an airframe moved into that model, a new one added to it, another deleted.
    void largeRegisterTakesAnUpdateAnInsertAndADeletion() {
        MainWindow w(Fixture(QStringLiteral("jet4-large.mdb")));
        SearchAndPick(w, "СССР-17215");
        QCOMPARE(CurrentId(w), QString("1"));
        GoToCell(w, 0, 0);
        QTest::keyClick(ItemGrid(w), Qt::Key_F2);
        QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
        TypeText(Focus(), "ан-2");
        QTest::keyClick(Focus(), Qt::Key_Down);  // written; a new row is appended
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        TypeText(ItemGrid(w), "АН-2");
        QTest::keyClick(Focus(), Qt::Key_Tab);
        TypeText(Focus(), "RA-99999");
        QTest::keyClick(Focus(), Qt::Key_Up);
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(Listed(w), QString("1 100001"));
        SearchAndPick(w, "СССР-99143");
        QCOMPARE(CurrentId(w), QString("3"));
        QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.boxes.texts, QStringList{"Delete record?"});
        w.Reactivate();

        const auto rows = StoredRows(w.RegisterPath());
        QCOMPARE(rows.size(), qsizetype(100000));
        QCOMPARE(rows[1].value("producer").toString(), QString("ан-2"));
        QCOMPARE(rows[100001].value("producer").toString(), QString("АН-2"));
        QCOMPARE(rows[100001].value("reg").toString(), QString("RA-99999"));
        QVERIFY(!rows.contains(3));
        int an2 = 0;
        for (const auto& row : rows) an2 += row.value("producer").toString().compare("ан-2", Qt::CaseInsensitive) == 0;
        ListModel(w, "Ан-2");
        QCOMPARE(w.form->ADODataSet2->RecordCount(), an2);
        Finish(w, "large", 100000);
    }

    // Browsing, searching, changes dropped with Esc before a search or a close, and text typed
    // into the model grid: the file is never written, not even its header.
    void droppedChangesLeaveTheFileAlone() {
        MainWindow w(Fixture());
        const QByteArray before = ReadAll(w.RegisterPath());
        ListModel(w, "Ан-2");
        GoToCell(w, 0, 1);
        TypeText(ItemGrid(w), "RA-1");
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QTest::keyClick(Focus(), Qt::Key_Escape);
        SearchAndPick(w, "СССР-86675");
        SetMemo(w, "черновик");
        QTest::keyClick(Focus(), Qt::Key_Escape);
        w.form->Edit1->SetText("RA");
        QTest::mouseClick(w.form->Button1->Button(), Qt::LeftButton);
        QWidget* models = w.form->DBGrid1->View()->viewport();
        QTest::mouseClick(models, Qt::LeftButton, Qt::NoModifier, w.form->DBGrid1->CellRect(1, 0).center());
        QTest::mouseClick(models, Qt::LeftButton, Qt::NoModifier, w.form->DBGrid1->CellRect(1, 0).center());
        TypeText(Focus(), "x");
        QTest::keyClick(Focus(), Qt::Key_Down);
        GoToCell(w, 0, 1);
        TypeText(ItemGrid(w), "RA-2");
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QTest::keyClick(Focus(), Qt::Key_Escape);
        QVERIFY(w.form->Widget()->close());
        w.Close();
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(ReadAll(w.RegisterPath()), before);
        QVERIFY(!QFile::exists(w.RegisterPath() + "-journal"));
    }

    // The other copy writes one row, then this copy writes another before any reload: its next
    // reload still shows the other copy's write, its own write not hiding it.
    void ownWriteDoesNotHideTheOtherCopysWrite() {
        MainWindow a(Fixture());
        ListModel(a, "Ан-2");
        SecondCopy b(a.Dir());
        QVERIFY(b.Started());
        b.Ask("list Ан-2");
        QCOMPARE(b.Ask("type 2 4 продан"), QString("ok"));
        QCOMPARE(b.Ask("post"), QString("1|"));
        GoToCell(a, ItemRow(a, 1), 1);
        TypeText(ItemGrid(a), "RA-00001");
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(a.boxes.texts, QStringList());
        ListModel(a, "Ан-2");
        QCOMPARE(Listed(a, "reg").section(u' ', 0, 0), QString("RA-00001"));
        QCOMPARE(Listed(a, "state").section(u' ', 1, 1), QString("продан"));
        b.Ask("list Ан-2");
        QCOMPARE(b.Ask("get reg").section(u' ', 0, 0), QString("RA-00001"));
        Finish(a, "own-write-after-other", 60);
    }

    // A character the sort order of the index on producer has no code for (one past U+FFFF): the write is refused
    // with the reason, the row stays in editing with its change, and the file is untouched.
    void valueTheIndexCannotHoldIsRefused() {
        MainWindow w(Fixture());
        const QByteArray before = ReadAll(w.RegisterPath());
        ListModel(w, "Ан-2");
        GoToCell(w, ItemRow(w, 1), 0);
        // Typed keys carry one UTF-16 unit each, so the text is put in through the field.
        w.form->ADODataSet2->Edit();
        w.form->ADODataSet2->FieldByName("producer")->SetText(QString("Ан-2😀"));
        QTest::keyClick(ItemGrid(w), Qt::Key_Down);
        QCOMPARE(w.boxes.texts, QStringList{"the value of column producer cannot be put into an index: the sort order has "
                                            "no code for the character U+1F600 (index producer of items)"});
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(CurrentId(w), QString("1"));
        QCOMPARE(w.form->ADODataSet2->FieldByName("producer")->AsString(), QString("Ан-2😀"));
        QCOMPARE(ReadAll(w.RegisterPath()), before);
        QVERIFY(!QFile::exists(w.RegisterPath() + "-journal"));
    }

    // A cell emptied in its editor holds null afterwards, in the file as in the list.
    void emptiedCellIsNull_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("column");
        QTest::newRow("reg") << 1 << "reg";
        QTest::newRow("producer, indexed") << 0 << "producer";
    }
    void emptiedCellIsNull() {
        QFETCH(int, col);
        QFETCH(QString, column);
        MainWindow w(Fixture());
        ListModel(w, "Ан-2");
        GoToCell(w, ItemRow(w, 1), col);
        QTest::keyClick(ItemGrid(w), Qt::Key_F2);
        QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Focus(), Qt::Key_Delete);
        QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(w.boxes.texts, QStringList());
        QVERIFY(!Stored(w.RegisterPath(), 1, column).isValid());
        QVERIFY(!w.form->ADODataSet2->FieldByName(column)->ValueAt(ItemRow(w, 1)).isValid());
        Finish(w, "emptied-" + column, 60);
    }

    // Every text cell of one row typed full to its declared length, and past it: the editor
    // takes no more than the column holds, and the row, now several times longer, is written
    // whole (moving off its page where it no longer fits).
    void rowTypedFullInEveryCell() {
        MainWindow w(Fixture());
        ListModel(w, "Ан-2");
        GoToCell(w, ItemRow(w, 1), 0);
        const QList<QPair<QString, int>> cells{
            {"producer", 50}, {"reg", 20}, {"serial", 30}, {"reg_history", 255}, {"state", 50}};
        for (const auto& [column, length] : cells) {
            TypeText(Focus(), QString("Ёж").repeated(length));  // twice the length
            QTest::keyClick(Focus(), Qt::Key_Tab);
        }
        QCOMPARE(w.boxes.texts, QStringList());
        QCOMPARE(CurrentId(w), QString("2"));
        for (const auto& [column, length] : cells)
            QCOMPARE(Stored(w.RegisterPath(), 1, column).toString(), QString("Ёж").repeated(length).left(length));
        QCOMPARE(Stored(w.RegisterPath(), 1, "comment").toString(), QString("Авиахимработы, Краснодарский край"));
        Finish(w, "row-full", 60);
    }

    // The last airframe deleted, then a new one typed into the emptied list: the autonumber
    // goes on from the register's counter, never giving the deleted airframe's key again.
    void deletedKeyIsNotGivenAgain() {
        MainWindow w(Fixture());
        SearchAndPick(w, "СССР-04123");
        QCOMPARE(CurrentId(w), QString("60"));
        QTest::keyClick(ItemGrid(w), Qt::Key_Delete, Qt::ControlModifier);
        w.Reactivate();
        QCOMPARE(Listed(w), QString());
        TypeText(ItemGrid(w), "СССР-04124");
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsInsert);
        QTest::keyClick(Focus(), Qt::Key_Up);
        QCOMPARE(w.boxes.texts, QStringList{"Delete record?"});
        QCOMPARE(Listed(w), QString("61"));
        QCOMPARE(Stored(w.RegisterPath(), 61, "reg").toString(), QString("СССР-04124"));
        QCOMPARE(Stored(w.RegisterPath(), 60, "reg").toString(), QString("<no row>"));
        Finish(w, "deleted-key", 60);
    }

    // Both copies add an airframe, neither reloaded since the other's: each gets a key of its
    // own from the register's counter, not from what it read at its last reload.
    void twoCopiesAddRowsWithKeysOfTheirOwn() {
        MainWindow a(Fixture());
        ListModel(a, "Ан-2");
        SecondCopy b(a.Dir());
        QVERIFY(b.Started());
        b.Ask("list Ан-2");
        QCOMPARE(b.Ask("insert RA-0000B").section(u'|', 1), QString());
        GoToCell(a, 0, 1);
        QTest::keyClick(ItemGrid(a), Qt::Key_Insert);
        TypeText(ItemGrid(a), "RA-0000A");
        QTest::keyClick(Focus(), Qt::Key_Up);
        QCOMPARE(a.boxes.texts, QStringList());
        const auto rows = StoredRows(a.RegisterPath());
        QCOMPARE(rows.size(), qsizetype(62));
        QCOMPARE(rows.value(61).value("reg").toString(), QString("RA-0000B"));
        QCOMPARE(rows.value(62).value("reg").toString(), QString("RA-0000A"));
        QVERIFY(ItemRow(a, 62) >= 0);
        Finish(a, "two-copies-insert", 62);
    }

    // A press on a cell while another window is active (another copy of the program, a box
    // just closed) makes that cell current, as the desktop activates the window: the text typed
    // next goes into that cell, not into the cell that was current before.
    void pressInAnInactiveWindowPicksTheCell() {
        MainWindow w(Fixture());
        ListModel(w, "Ан-2");
        GoToCell(w, ItemRow(w, 1), 0);
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::mouseClick(ItemGrid(w), Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(ItemRow(w, 2), 1).center());
        w.Reactivate();
        QCOMPARE(CurrentId(w) + " " + w.form->DBGrid2->SelectedColumn()->FieldName(), QString("2 reg"));
    }
};

int main(int argc, char** argv) {
    if (argc > 2 && qstrcmp(argv[1], "--second-copy") == 0) return RunSecondCopy(argc, argv);
    TestJetEditing t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_jet_editing.moc"
