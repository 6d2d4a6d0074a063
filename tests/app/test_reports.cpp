// The title rule, the two reports' "." rules and the fatal report's text.
#include "app/Reports.h"

#include <QtTest>

using namespace tv;

// Qt Test runs each slot once per row of the table its "_data" partner fills, so the two names
// must stay paired and QFETCH must use the column names and types declared there.
class TestReports : public QObject {
    Q_OBJECT
private slots:
    // The rows pin the rule: drop the directory, cut at the first dot, keep the first character as
    // it is and lower the case of the rest. "/opt/VIEWER.EXE" gives "VIEWER", then "Viewer";
    // "talvorent" keeps its small first letter.
    void title_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/local/bin/talvorent"
                               << "talvorent";
        QTest::newRow("upper with extension") << "/opt/VIEWER.EXE"
                                              << "Viewer";
        QTest::newRow("several dots") << "/home/u/my.tool.exe"
                                      << "my";
        QTest::newRow("mixed case keeps first") << "/x/TalVoRent.bin"
                                                << "Talvorent";
        // The first dot opens the name, so the cut leaves an empty title.
        QTest::newRow("leading dot") << "/x/.hidden"
                                     << "";
        QTest::newRow("no directory") << "Prog"
                                      << "Prog";
        QTest::newRow("cyrillic") << "/x/РеЕСТР.exe"
                                  << "Реестр";
        QTest::newRow("one letter") << "/x/A.B"
                                    << "A";
    }
    void title() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(TitleFromFileName(path), title);
    }

    // The two reports differ in when they add a dot. In these rows the error report adds one only
    // when the last character sorts after "." in character order, the fatal report whenever the
    // message is neither empty nor already ends with one.
    void dotRules_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("fatal");
        QTest::newRow("letter") << "ADODataSet1: Field 'producer' not found"
                                << "ADODataSet1: Field 'producer' not found."
                                << "ADODataSet1: Field 'producer' not found.";
        QTest::newRow("paren") << "Could not convert variant of type (Null) into type (OleStr)"
                               << "Could not convert variant of type (Null) into type (OleStr)"
                               << "Could not convert variant of type (Null) into type (OleStr).";
        QTest::newRow("dot") << "Done."
                             << "Done."
                             << "Done.";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("digit") << "code 5"
                               << "code 5."
                               << "code 5.";
        QTest::newRow("colon") << "see:"
                               << "see:."
                               << "see:.";
        QTest::newRow("question") << "why?"
                                  << "why?."
                                  << "why?.";
        // A blank (0x20) sorts before "." (0x2E), so only the fatal report adds the dot.
        QTest::newRow("blank") << "trail "
                               << "trail "
                               << "trail .";
        QTest::newRow("bang") << "stop!"
                              << "stop!"
                              << "stop!.";
        QTest::newRow("quote") << "say \"x\""
                               << "say \"x\""
                               << "say \"x\".";
        QTest::newRow("apostrophe") << "it's '"
                                    << "it's '"
                                    << "it's '.";
        QTest::newRow("comma") << "a,"
                               << "a,"
                               << "a,.";
        QTest::newRow("dash") << "a-"
                              << "a-"
                              << "a-.";
        QTest::newRow("non-ascii") << "поиск"
                                   << "поиск."
                                   << "поиск.";
        // The boundary case: "/" (0x2F) comes directly after "." (0x2E), so both reports add a
        // dot, while "-" (0x2D) above gets none in the error report.
        QTest::newRow("slash") << "a/"
                               << "a/."
                               << "a/.";
    }
    void dotRules() {
        QFETCH(QString, message);
        QFETCH(QString, report);
        QFETCH(QString, fatal);
        QCOMPARE(ErrorReportText(message), report);
        // The address is padded to eight hex digits, 0x1234 becoming 00001234. An empty message
        // still gets its own line, so that text ends with two CR LF pairs.
        const QString text = FatalReportText("Exception", "talvorent", 0x1234, message);
        QCOMPARE(text, "Exception Exception in module talvorent at 00001234.\r\n" + fatal + "\r\n");
    }

    void fatalNamesModuleOfAddress() {
        // An address inside this test program is located in its own file.
        const ModuleAddress where = LocateAddress(reinterpret_cast<const void*>(&ErrorReportText));
        QVERIFY(!where.module.isEmpty());
        QVERIFY(where.offset > 0);
        // The offset counts within the module and must stay below 2^32 to fit eight hex digits.
        QVERIFY(where.offset < quintptr(1) << 32);
    }
};

QTEST_GUILESS_MAIN(TestReports)
#include "test_reports.moc"
