// Editing an Access 97 (Jet 3) register through the real window: a comment typed into the memo
// box grows onto a chain of 2 KB long-value pages and shrinks back into its row, each step
// written when the grid's row is left and read back by a fresh reader of ours, sound for
// jet-check; a comment with a character the register's code page (1251) has no byte for is
// refused in a message box naming it, and the file is left as it was.
#include "app/Application.h"
#include "data/ADO.h"
#include "data/jet/format/JetDatabase.h"
#include "main/Main.h"
#include "support/Jet3Register.h"
#include "support/JetCheckTool.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QtTest>

using namespace tv;
using namespace tv::test;
using namespace tv::jet3test;

namespace {

const QString kOut = QStringLiteral(TALVORENT_JET_OUT);

Jet3Item Item(int64_t i) {
    Jet3Item it;
    it.id = int32_t(i + 1);
    it.producer = i % 2 ? QStringLiteral("Ан-2") : QStringLiteral("Ил-14");
    it.reg = QStringLiteral("СССР-%1").arg(20000 + i);
    it.regHistory = QStringLiteral("СССР-%1, RA-%1").arg(20000 + i);
    it.state = QStringLiteral("эксплуатируется");
    if (i % 3) it.comment = QStringLiteral("борт %1").arg(i);
    it.built = 25000.0 + double(i);
    it.seats = int32_t(i % 50);
    return it;
}

class Jet3Window : public MainWindow {
public:
    Jet3Window() : MainWindow([](const QString& path) { WriteJet3Register(path, 200, Item); }) {}
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The comment of item `id` as a fresh reader reads it; "<null>" for none.
QString StoredComment(const QString& path, int id) {
    JetDatabase db(path);
    QString out = QStringLiteral("<no row>");
    db.ReadRows(db.Table(QStringLiteral("items")), [&](const std::vector<JetCell>& c) {
        if (c[0].i == id) out = c[6].null ? QStringLiteral("<null>") : QString::fromUtf8(c[6].text);
    });
    return out;
}

// Replaces the memo box's text by pasting `text`, then leaves the row through the grid (the
// one row listed stays current: the change is posted).
void TypeComment(Jet3Window& w, const QString& text) {
    QPlainTextEdit* memo = w.form->DBMemo1->Memo();
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(text);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QWidget* grid = w.form->DBGrid2->View()->viewport();
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, w.form->DBGrid2->CellRect(0, 1).center());
    QTest::keyClick(grid, Qt::Key_Up);
}

}  // namespace

class TestJet3Editing : public QObject {
    Q_OBJECT

private slots:
    void commentGrowsAndShrinks() {
        Jet3Window w;
        w.Search("СССР-20007,");
        QCOMPARE(w.Items(), QStringList{"8"});
        const QString longText = QStringLiteral("Ёлка, ёжик; ЖЖЖ ").repeated(400);  // over three 2 KB pages
        for (const QString& text : {longText, QStringLiteral("коротко"), QStringLiteral("Авиахимработы ").repeated(100)}) {
            TypeComment(w, text);
            QCOMPARE(w.boxes.texts, QStringList());
            QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
            QCOMPARE(StoredComment(w.RegisterPath(), 8), text);
            QCOMPARE(JetCheckVerdict(w.RegisterPath()), QStringLiteral("ok\n0"));
        }
        QCOMPARE(StoredComment(w.RegisterPath(), 9), QStringLiteral("борт 8"));
        QFile::remove(kOut + "/test_jet3_editing-comment.mdb");
        QVERIFY(QFile::copy(w.RegisterPath(), kOut + "/test_jet3_editing-comment.mdb"));
    }

    void characterOutsideCodePageIsRefused() {
        Jet3Window w;
        const QByteArray before = ReadAll(w.RegisterPath());
        w.Search("СССР-20004,");
        QCOMPARE(w.Items(), QStringList{"5"});
        TypeComment(w, QStringLiteral("перегнан в Łódź"));
        QCOMPARE(w.boxes.texts.size(), 1);
        QVERIFY2(w.boxes.texts[0].contains("'Ł' (U+0141)") && w.boxes.texts[0].contains("code page 1251"),
                 qPrintable(w.boxes.texts[0]));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsEdit);
        QCOMPARE(ReadAll(w.RegisterPath()), before);
    }
};

int main(int argc, char** argv) {
    TestJet3Editing t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_jet3_editing.moc"
