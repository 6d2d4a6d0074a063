// memo_bench [RUNS [SIZES [SHAPES]]]: the memo following the current row onto a long comment, and typing into it.
//
// A register is made in a temporary directory with the SQLite C API: for each size (100,000,
// 1,000,000 and 5,000,000 characters, which is 10 MB of UTF-8, and the memo's capacity) one row
// whose comment is one line of words without any line break, one whose comment is one run of
// letters without a blank, one whose comment has a line break every 80 characters, and a short
// row before each. The memo (799 × 233, Verdana 11 px, word wrap,
// vertical scroll bar: the window's DBMemo1) is joined to the item list and shown on whatever
// platform Qt is given (run it with QT_QPA_PLATFORM=offscreen).
//
// Timed, as medians of RUNS after one untimed warm-up:
//   show   from the move of the current row onto the long row until the memo has repainted
//          (the move, the memo loading the text, its layout and a full repaint);
//   leave  the same for the move from the long row back to the short one;
//   type   one printable character typed in the middle of the text while the row is in editing,
//          including the repaint it causes;
//   caret  one Page Down from the middle of the text with its repaint.
// SIZES, a comma-separated list of character counts, replaces the three sizes; SHAPES, a
// comma-separated list of shape names (words, run, lines), picks the shapes timed.
// Every figure is printed with its bound: show and leave within 500 ms, type and caret within 50 ms.
#include "Median.h"
#include "data/ADO.h"
#include "vcl/DBCtrls.h"
#include "vcl/Forms.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <sqlite3.h>

using namespace tv;

namespace {

std::vector<qsizetype> gSizes = {100'000, 1'000'000, 5'000'000, TDBMemo::kDefaultCapacity};

// How a comment is made up: words in one line, one run of letters without any place to
// break, or lines of 80 characters.
enum class Shape { Words, Run, Lines };
const Shape kShapes[] = {Shape::Words, Shape::Run, Shape::Lines};
const char* const kShapeNames[] = {"words", "run", "lines"};
std::vector<Shape> gShapes(std::begin(kShapes), std::end(kShapes));

// The shapes named in `list` (comma-separated); false when a name is unknown.
bool ParseShapes(const QString& list) {
    gShapes.clear();
    for (const QString& name : list.split(QLatin1Char(','))) {
        const auto* at = std::find(std::begin(kShapeNames), std::end(kShapeNames), name.toStdString());
        if (at == std::end(kShapeNames)) return false;
        gShapes.push_back(kShapes[at - std::begin(kShapeNames)]);
    }
    return true;
}

// Puts the caret in the middle of the memo's text.
void CaretToMiddle(TDBMemo* memo) {
    QTextCursor c = memo->Memo()->textCursor();
    c.setPosition(memo->Memo()->document()->characterCount() / 2);
    memo->Memo()->setTextCursor(c);
}

// A comment of `chars` characters of the given shape, Cyrillic and Latin.
QString Comment(qsizetype chars, Shape shape) {
    const QString words = shape == Shape::Run ? QStringLiteral("бортСССР65001налётчасовАэрофлот")
                                              : QStringLiteral("борт СССР-65001 налёт часов в Аэрофлоте ");
    QString s;
    s.reserve(chars);
    while (s.size() < chars) {
        if (shape == Shape::Lines && s.size() % 81 == 80) s += QLatin1Char('\n');
        else s += words.at(s.size() % words.size());
    }
    return s;
}

bool MakeRegister(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, comment TEXT)", nullptr, nullptr,
                           nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO items(comment) VALUES (?)", -1, &insert, nullptr) == SQLITE_OK;
    for (qsizetype size : gSizes)
        for (Shape shape : kShapes)
            for (const QString& text : {QStringLiteral("short"), Comment(size, shape)}) {
                const QByteArray utf8 = text.toUtf8();
                sqlite3_bind_text(insert, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                ok = ok && sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
            }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok;
}

template <class Prepare, class F>
double MedianMs(int runs, Prepare&& prepare, F&& f) {
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        f();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) times.push_back(ms);  // the first run warms up
    }
    return Median(std::move(times));
}

void Print(const char* what, qsizetype size, Shape shape, double ms, double bound) {
    std::printf("%-5s %9lld chars %-5s %9.1f ms  bound %4.0f ms  %s\n", what, static_cast<long long>(size),
                kShapeNames[int(shape)], ms, bound, ms <= bound ? "met" : "MISSED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (argc > 2) {
        gSizes.clear();
        for (const QString& n : QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','))) gSizes.push_back(n.toLongLong());
    }
    if (argc > 3 && !ParseShapes(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "unknown shape in %s (words, run, lines)\n", argv[3]);
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memo.mdb"));
    if (!MakeRegister(path)) return 1;

    TForm form(nullptr);
    auto* connection = new TADOConnection(&form);
    connection->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
    auto* dataSet = new TADODataSet(&form);
    dataSet->SetConnection(connection);
    dataSet->SetCommandText(QStringLiteral("select * from items"));
    auto* source = new TDataSource(&form);
    source->SetDataSet(dataSet);
    auto* memo = new TDBMemo(&form);
    memo->SetParent(&form);
    memo->SetBounds(0, 0, 799, 233);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(11);
    memo->SetFont(font);
    TPropValue vertical;
    vertical.kind = TPropValue::Kind::Ident;
    vertical.text = QStringLiteral("ssVertical");
    memo->SetProperty(QStringLiteral("ScrollBars"), vertical);
    memo->SetDataField(QStringLiteral("comment"));
    memo->SetDataSource(source);
    form.Widget()->resize(820, 260);
    form.Widget()->show();
    if (!QTest::qWaitForWindowExposed(form.Widget())) return 1;
    dataSet->Open();
    QWidget* view = memo->Memo()->viewport();
    auto settle = [&] {
        QCoreApplication::processEvents();
        view->repaint();
    };

    int row = 0;  // the short row before the long one being measured
    for (qsizetype size : gSizes)
        for (Shape shape : kShapes) {
            if (std::find(gShapes.begin(), gShapes.end(), shape) == gShapes.end()) {
                row += 2;
                continue;
            }
            const double show = MedianMs(
                runs,
                [&] {
                    dataSet->SetRecNo(row + 1);
                    settle();
                },
                [&] {
                    dataSet->Next();
                    settle();
                });
            Print("show", size, shape, show, 500);
            const double leave = MedianMs(
                runs,
                [&] {
                    dataSet->SetRecNo(row + 2);
                    settle();
                },
                [&] {
                    dataSet->SetRecNo(row + 1);
                    settle();
                });
            Print("leave", size, shape, leave, 500);
            dataSet->SetRecNo(row + 2);
            settle();
            memo->Memo()->setFocus();
            CaretToMiddle(memo);
            const double type = MedianMs(
                runs, [] {},
                [&] {
                    QTest::keyClick(memo->Memo(), Qt::Key_A);
                    settle();
                });
            Print("type", size, shape, type, 50);
            const double caret = MedianMs(
                runs,
                [&] {
                    CaretToMiddle(memo);
                    settle();
                },
                [&] {
                    QTest::keyClick(memo->Memo(), Qt::Key_PageDown);
                    settle();
                });
            Print("caret", size, shape, caret, 50);
            memo->Reset();
            dataSet->Cancel();
            row += 2;
        }
    return 0;
}
