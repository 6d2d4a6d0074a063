// The real window on an Access 97 (Jet 3) register, made by the test's own writer with Cyrillic
// text in code page 1251: the model list, browsing a model, the search with the case rule for
// Cyrillic and Latin, and an edit of a row in the grid, which is saved into the file (read back
// by the reader and found sound by jet-check). Copies of the register, as made and as edited,
// are left for the independent checker.
#include "app/Application.h"
#include "data/ADO.h"
#include "main/Main.h"
#include "data/jet/format/JetDatabase.h"
#include "support/Jet3Register.h"
#include "support/JetCheckTool.h"
#include "support/MainWindowFixture.h"
#include "vcl/DBGrids.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

using namespace tv;
using namespace tv::test;
using namespace tv::jet3test;

namespace {

const QString kOut = QStringLiteral(TALVORENT_JET_OUT);
constexpr int kRows = 500;
const QStringList kProducers{"Ан-2", "Як-12", "Ми-2", "Ил-14", "Ту-134"};

Jet3Item Item(int64_t i) {
    Jet3Item it;
    it.id = int32_t(i + 1);
    it.producer = kProducers[int(i % kProducers.size())];
    it.reg = QStringLiteral("СССР-%1").arg(10000 + i);
    it.serial = QStringLiteral("1G%1-%2").arg(i % 300).arg(i % 47);
    it.regHistory = QStringLiteral("СССР-%1, RA-%1").arg(10000 + i);
    it.state = i % 3 ? QStringLiteral("эксплуатируется") : QStringLiteral("списан");
    if (i % 4) it.comment = QStringLiteral("Авиахимработы, борт %1").arg(i);
    it.built = 25000.0 + double(i % 5000);
    it.seats = int32_t(i % 50);
    return it;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The main window over a new Access 97 register of kRows items; a copy of it is left for the
// independent checker.
class Jet3Window : public MainWindow {
public:
    Jet3Window()
        : MainWindow([](const QString& path) {
              WriteJet3Register(path, kRows, Item);
              QFile::remove(kOut + "/test_jet3_window.mdb");
              QFile::copy(path, kOut + "/test_jet3_window.mdb");
          }) {}
};

QStringList Column(TADODataSet* ds, const QString& name) {
    QStringList out;
    for (int r = 0; r < ds->RecordCount(); ++r) out << ds->FieldByName(name)->ValueAt(r).toString();
    return out;
}

}  // namespace

class TestJet3Window : public QObject {
    Q_OBJECT

private slots:
    void modelsAreListedAndBrowsed() {
        Jet3Window w;
        QStringList sorted = kProducers;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(w.boxes.texts.join("|"), QString());
        QCOMPARE(Column(w.form->ADODataSet1, "producer"), sorted);
        // A click on the model lists its airframes.
        w.ClickModel(int(sorted.indexOf("Як-12")));
        QVERIFY(w.ItemsOpen());
        QCOMPARE(w.Items().size(), kRows / 5);
        QCOMPARE(w.CurrentModel(), QString("Як-12"));
        for (const QString& p : w.Items("producer")) QCOMPARE(p, QString("Як-12"));
        QCOMPARE(w.boxes.texts, QStringList{});
    }

    void searchFoldsCyrillicAndLatinCase_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ids");
        QTest::newRow("Cyrillic, lower case") << "ссср-1004"
                                              << "41 42 43 44 45 46 47 48 49 50";
        QTest::newRow("Latin, lower case") << "ra-10499"
                                           << "500";
        QTest::newRow("mixed") << "сСсР-10123, Ra"
                               << "124";
        QTest::newRow("none") << "СССР-2"
                              << "";
    }
    void searchFoldsCyrillicAndLatinCase() {
        QFETCH(QString, text);
        QFETCH(QString, ids);
        Jet3Window w;
        w.Search(text);
        QStringList got = w.Items();
        std::sort(got.begin(), got.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        QCOMPARE(got.join(u' '), ids);
    }

    void editIsSaved() {
        Jet3Window w;
        const QByteArray before = ReadAll(w.RegisterPath());
        w.Search("СССР-10001,");
        QCOMPARE(w.form->ADODataSet2->RecordCount(), 1);
        w.form->ADODataSet2->Edit();
        w.form->ADODataSet2->FieldByName("state")->SetText(QStringLiteral("списан"));
        QTest::keyClick(w.form->DBGrid2->View()->viewport(), Qt::Key_Up);  // the one row is posted
        QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join(u'\n')));
        QCOMPARE(w.form->ADODataSet2->State(), TDataSetState::dsBrowse);
        QVERIFY(ReadAll(w.RegisterPath()) != before);
        const QString kept = kOut + "/test_jet3_window-edited.mdb";
        QFile::remove(kept);
        QVERIFY(QFile::copy(w.RegisterPath(), kept));
        QCOMPARE(JetCheckVerdict(w.RegisterPath()), QStringLiteral("ok\n0"));
        JetDatabase db(w.RegisterPath());
        QStringList states;
        db.ReadRows(db.Table(QStringLiteral("items")), [&](const std::vector<JetCell>& c) {
            if (c[0].i == 2) states << QString::fromUtf8(c[5].text);
        });
        QCOMPARE(states, QStringList{QStringLiteral("списан")});
    }
};

int main(int argc, char** argv) {
    TestJet3Window t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_jet3_window.moc"
