// A register whose items table lacks a column the window's queries need: the error report names
// the table and the column, in the same words whether the register is a Jet or an SQLite file.
#include "data/ADO.h"
#include "main/Main.h"
#include "support/MainWindowFixture.h"
#include "vcl/StdCtrls.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// An SQLite register whose items lack `column`.
void MakeSqliteWithout(const QString& dir, const QString& column) {
    QStringList columns{"id INTEGER PRIMARY KEY", "producer TEXT", "reg TEXT",    "serial TEXT",
                        "reg_history TEXT",       "state TEXT",    "comment TEXT"};
    columns.removeIf([&](const QString& c) { return c.startsWith(column + ' '); });
    QVERIFY(ExecSql(MakeRegister(dir, {}), "DROP TABLE items; CREATE TABLE items(" + columns.join(", ") + ")"));
}

}  // namespace

class TestMissingColumns : public QObject {
    Q_OBJECT
private slots:
    // The model list's query at start; the search's query when the search button is pressed.
    void reportNamesTableAndColumn_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("column");
        QTest::newRow("jet producer") << "jet"
                                      << "producer";
        QTest::newRow("sqlite producer") << "sqlite"
                                         << "producer";
        QTest::newRow("sqlite reg_history") << "sqlite"
                                            << "reg_history";
    }
    void reportNamesTableAndColumn() {
        QFETCH(QString, engine);
        QFETCH(QString, column);
        QTemporaryDir dir;
        if (engine == "jet")
            QVERIFY(QFile::copy(TALVORENT_FIXTURES_DIR "/jet4-no-producer.mdb", dir.filePath("merovane.mdb")));
        else MakeSqliteWithout(dir.path(), column);
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        BoxRecorder boxes;
        TForm1* form = ShowMainWindow();
        if (column == "reg_history") {
            QCOMPARE(boxes.texts, QStringList());
            form->Edit1->SetText("07845");
            QTest::mouseClick(form->Button1->Button(), Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        QCOMPARE(boxes.texts, QStringList{"The table 'items' has no column '" + column + "'"});
        delete form;
        QDir::setCurrent(old);
    }
};

int main(int argc, char** argv) {
    TestMissingColumns t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_missing_columns.moc"
