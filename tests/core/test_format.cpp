// Message formatting and the trimming of engine messages.
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Variant.h"

#include <QtTest>

using namespace tv;

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    // Arguments travel as a list because their number differs from row to row; format() unpacks
    // them.
    void format_data() {
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("text");
        QTest::newRow("name in front") << "%s: %s" << QVariantList{"ADODataSet1", "Field 'x' not found"}
                                       << "ADODataSet1: Field 'x' not found";
        QTest::newRow("range") << "%g is not a valid value for field '%s'. The allowed range is %g to %g"
                               << QVariantList{40000, "seats", -32768, 32767}
                               << "40000 is not a valid value for field 'seats'. The allowed range is -32768 to 32767";
        QTest::newRow("fraction") << "%g" << QVariantList{0.1} << "0.1";
        // C's %g keeps six significant digits and would give 2.14748e+09; here the number is
        // written out in full.
        QTest::newRow("large %g") << "%g" << QVariantList{2147483648.0} << "2147483648";
        QTest::newRow("hex code") << "OLE error %.8x" << QVariantList{0x80004005u} << "OLE error 80004005";
        // A pointer is padded with zeros to eight upper-case hex digits: 0x1a2b gives 00001A2B.
        QTest::newRow("pointer offset") << "at %p." << QVariantList{qulonglong(0x1a2b)} << "at 00001A2B.";
        // %% takes no argument, so 8 goes to the %d.
        QTest::newRow("percent sign") << "50%% of %d" << QVariantList{8} << "50% of 8";
        QTest::newRow("missing argument stays") << "%s and %s" << QVariantList{"one"} << "one and %s";
        // Inserted text is not scanned again: the %d that came from the argument stays as it is.
        QTest::newRow("argument text with a directive") << "%s!" << QVariantList{"%d"} << "%d!";
    }
    void format() {
        QFETCH(QString, fmt);
        QFETCH(QVariantList, args);
        QFETCH(QString, text);
        QString got;
        // The argument list is written in braces, so its length is fixed in the source and each
        // count needs a call of its own. The default reads args[3], so a row must have one, two or
        // at least four arguments.
        switch (args.size()) {
        case 1: got = Format(fmt, {args[0]}); break;
        case 2: got = Format(fmt, {args[0], args[1]}); break;
        default: got = Format(fmt, {args[0], args[1], args[2], args[3]}); break;
        }
        QCOMPARE(got, text);
    }

    void trimEngineMessage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("full stop") << "Could not find file 'x'."
                                   << "Could not find file 'x'";
        // Stops, blanks and line ends are removed in whatever order they stand at the end.
        QTest::newRow("blanks, stops and line ends") << "no such table: items. \r\n"
                                                     << "no such table: items";
        QTest::newRow("several stops") << "wait..."
                                       << "wait";
        QTest::newRow("nothing to trim") << "database is locked"
                                         << "database is locked";
        // Nothing is left once the end has been trimmed, and the result is an empty string.
        QTest::newRow("only stops") << ". ."
                                    << "";
        // Only the end is trimmed; a stop followed by more text belongs to the message.
        QTest::newRow("inner stops stay") << "a. b"
                                          << "a. b";
    }
    void trimEngineMessage() {
        QFETCH(QString, message);
        QFETCH(QString, trimmed);
        QCOMPARE(TrimEngineMessage(message), trimmed);
    }

    // An empty QVariant stands for a database null and raises, while a null QString is still text
    // and comes back as an empty string.
    void nullIsNotText() {
        try {
            VarToOleStr(QVariant());
            // Reached only if the call above did not raise.
            QFAIL("no exception");
        } catch (const EVariantTypeCastError& e) {
            QCOMPARE(e.Message(), QString("Could not convert variant of type (Null) into type (OleStr)"));
            QCOMPARE(QString(e.ClassName()), QString("EVariantTypeCastError"));
        }
        QCOMPARE(VarToOleStr(QString()), QString());
        QCOMPARE(VarToOleStr(QString("Ан-2")), QString("Ан-2"));
        QCOMPARE(VarToOleStr(qlonglong(12)), QString("12"));
    }
};

QTEST_GUILESS_MAIN(TestFormat)
#include "test_format.moc"
