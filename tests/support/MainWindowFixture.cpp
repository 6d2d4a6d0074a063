#include "support/MainWindowFixture.h"

#include "app/Application.h"
#include "data/ADO.h"
#include "main/Main.h"
#include "vcl/DBGrids.h"
#include "vcl/StdCtrls.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace tv::test {

BoxRecorder::BoxRecorder() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        captions << box->windowTitle();
        texts << box->text();
        plain << (box->textFormat() == Qt::PlainText);
        QAbstractButton* b = box->button(QMessageBox::StandardButton(answer));
        if (!b) b = box->defaultButton();
        if (b) b->click();
    });
    timer_.start();
}

MainWindow::MainWindow(const std::vector<RowSpec>& rows, bool withRegister)
    : tmp_(std::make_unique<QTemporaryDir>()), dir_(tmp_->path()), oldCwd_(QDir::currentPath()) {
    if (withRegister) MakeRegister(dir_, rows);
    Show();
}

MainWindow::MainWindow(const std::function<void(const QString& path)>& writeRegister)
    : tmp_(std::make_unique<QTemporaryDir>()), dir_(tmp_->path()), oldCwd_(QDir::currentPath()) {
    writeRegister(RegisterPath());
    Show();
}

MainWindow::MainWindow(const QString& dir) : dir_(dir), oldCwd_(QDir::currentPath()) { Reopen(); }

void MainWindow::Show() {
    if (!Reopen()) QTest::qFail("the main window did not become active", __FILE__, __LINE__);
}

bool MainWindow::Reopen() {
    QDir::setCurrent(dir_);
    form = ShowMainWindow(active_);
    return active_;
}

void MainWindow::Close() {
    delete form;
    form = nullptr;
}

void MainWindow::Reactivate() {
    form->Widget()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form->Widget()));
}

std::function<void(const QString& path)> CopyOfRegister(const QString& file) {
    return [file](const QString& path) {
        QVERIFY2(QFile::copy(file, path), qPrintable(file));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    };
}

TForm1* ShowMainWindow(bool& active) {
    auto* form = new TForm1(nullptr);
    form->Create();
    form->Widget()->show();
    form->Widget()->activateWindow();
    active = QTest::qWaitForWindowActive(form->Widget());
    form->FocusFirstControl();
    QCoreApplication::processEvents();
    return form;
}

TForm1* ShowMainWindow() {
    bool active = false;
    TForm1* form = ShowMainWindow(active);
    // A window that never becomes active fails the test that built it; the fixture is still
    // completed, so the test's own checks run (and fail) on a whole window.
    if (!active) QTest::qFail("the main window did not become active", __FILE__, __LINE__);
    return form;
}

MainWindow::~MainWindow() {
    Close();
    QDir::setCurrent(oldCwd_);
}

QPoint MainWindow::ModelCellCenter(int row) const { return form->DBGrid1->CellRect(row, 0).center(); }

void MainWindow::ClickModel(int row) {
    QWidget* vp = form->DBGrid1->View()->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, ModelCellCenter(row));
    QCoreApplication::processEvents();
}

void MainWindow::Search(const QString& text) {
    form->Edit1->SetText(text);
    QTest::mouseClick(form->Button1->Button(), Qt::LeftButton);
    QCoreApplication::processEvents();
}

bool MainWindow::ItemsOpen() const { return form->ADODataSet2->Active(); }

QStringList MainWindow::Items(const char* field) const {
    QStringList out;
    TADODataSet* ds = form->ADODataSet2;
    if (!ds->Active()) return out;
    TField* f = ds->FieldByName(QLatin1String(field));
    for (int r = 0; r < ds->RecordCount(); ++r) out << f->ValueAt(r).toString();
    return out;
}

QString MainWindow::CurrentModel() const {
    TADODataSet* ds = form->ADODataSet1;
    if (!ds->Active() || ds->IsEmpty()) return QStringLiteral("<none>");
    const QVariant v = ds->FieldByName(QStringLiteral("producer"))->Value();
    return v.isValid() ? v.toString() : QStringLiteral("<null>");
}

bool HasFocus(const TControl* c) {
    QWidget* f = QApplication::focusWidget();
    return f && (f == c->Widget() || c->Widget()->isAncestorOf(f));
}

void TypeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        // Send to whatever holds the focus after the previous key (an editor may have opened).
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : widget;
        if (c.unicode() < 128 && c.isPrint()) {
            QTest::keyClick(target, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

int RunUnderApplication(int argc, char** argv, QObject* test) {
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TApplication app(qtArgc, qtArgv);
    Application = &app;
    app.Initialize();
    const int rc = QTest::qExec(test, argc, argv);
    app.Shutdown();
    Application = nullptr;
    return rc;
}

}  // namespace tv::test
