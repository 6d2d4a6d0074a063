// The application object's error report: an exception leaving an event's processing is shown
// in a real modal box captioned with the title, EAbort shows nothing, and the loop goes on.
#include "app/Application.h"
#include "core/Exception.h"
#include "support/MainWindowFixture.h"

#include <QtTest>
#include <functional>

using namespace tv;
using namespace tv::test;

namespace {

// Raises whatever its current thrower raises while it processes an event.
class Raiser : public QObject {
public:
    std::function<void()> thrower;
    int handled = 0;

protected:
    void customEvent(QEvent*) override {
        ++handled;
        thrower();
    }
};

}  // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void reports_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("exception") << 0 << QStringList{"Register is busy."};
        QTest::newRow("abort is silent") << 1 << QStringList{};
        QTest::newRow("empty message") << 2 << QStringList{""};
        QTest::newRow("database error keeps its closing paren") << 3 << QStringList{"Could not convert (x)"};
        QTest::newRow("other C++ exception") << 4 << QStringList{"bad thing."};
        QTest::newRow("markup shown as written") << 5 << QStringList{"<b>Ан-2</b> &amp; <i>Ил-14</i>."};
    }
    void reports() {
        QFETCH(int, kind);
        QFETCH(QStringList, texts);
        BoxRecorder boxes;
        Raiser r;
        r.thrower = [kind] {
            switch (kind) {
            case 0: throw Exception("Register is busy");
            case 1: throw EAbort("never shown");
            case 2: throw Exception("");
            case 3: throw EDatabaseError("Could not convert (x)");
            case 5: throw Exception("<b>Ан-2</b> &amp; <i>Ил-14</i>");
            default: throw std::runtime_error("bad thing");
            }
        };
        QCoreApplication::postEvent(&r, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&r, new QEvent(QEvent::User));
        QTRY_COMPARE(r.handled, 2);  // the loop went on after the first report
        QTRY_COMPARE(boxes.texts.size(), texts.size() * 2);
        for (int i = 0; i < boxes.texts.size(); ++i) {
            QCOMPARE(boxes.texts[i], texts.value(0));
            QCOMPARE(boxes.captions[i], QString("test_application"));
            QVERIFY(boxes.plain[i]);
        }
    }
};

int main(int argc, char** argv) {
    TestApplication t;
    return RunUnderApplication(argc, argv, &t);
}
#include "test_application.moc"
