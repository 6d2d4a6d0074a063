// A window with one TDBGrid over an SQLite register made in a temporary directory, for the
// grid tests: the connection, a data set and a data source are owned by the window, the grid
// is its only control.
#pragma once

#include "data/ADO.h"
#include "support/PropValues.h"
#include "support/RegisterFixture.h"
#include "vcl/DBGrids.h"
#include "vcl/Forms.h"

#include <QAbstractScrollArea>
#include <QTemporaryDir>
#include <QtTest>

namespace tv::test {

// The offscreen platform cannot grab the mouse and warns at every press; the grab itself is
// still made (QWidget::mouseGrabber) and is what the tests check.
inline void QuietGrabWarnings() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("does not support grabbing the mouse"))) return;
        if (previous) previous(type, context, text);
    });
}

// One stored column: its field, its title and its width (-1: not stored).
struct ColumnSpec {
    QString field;
    QString title;
    int width = -1;
};

inline TPropValue ColumnsValue(const std::vector<ColumnSpec>& columns) {
    std::vector<TPropItem> items;
    for (const ColumnSpec& c : columns) {
        TPropItem item{{QStringLiteral("Expanded"), IdentValue(QStringLiteral("False"))},
                       {QStringLiteral("FieldName"), StrValue(c.field)},
                       {QStringLiteral("Title.Caption"), StrValue(c.title)}};
        if (c.width >= 0) item.emplace_back(QStringLiteral("Width"), IntValue(c.width));
        item.emplace_back(QStringLiteral("Visible"), IdentValue(QStringLiteral("True")));
        items.push_back(std::move(item));
    }
    return CollectionValue(std::move(items));
}

struct GridWindow {
    // A register with `rows`, and a grid of `columns` at (0, 0) of the given size.
    GridWindow(const std::vector<RowSpec>& rows, const std::vector<ColumnSpec>& columns, QSize size = {500, 200}) {
        path = MakeRegister(dir.path(), rows);
        connection = new TADOConnection(&form);
        connection->SetName(QStringLiteral("ADOConnection1"));
        connection->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
        dataSet = new TADODataSet(&form);
        dataSet->SetName(QStringLiteral("ADODataSet1"));
        dataSet->SetConnection(connection);
        source = new TDataSource(&form);
        source->SetName(QStringLiteral("DataSource1"));
        source->SetDataSet(dataSet);
        grid = new TDBGrid(&form);
        grid->SetName(QStringLiteral("DBGrid1"));
        grid->SetParent(&form);
        grid->SetBounds(0, 0, size.width(), size.height());
        grid->SetProperty(QStringLiteral("DataSource"), IdentValue(QStringLiteral("DataSource1")));
        grid->SetProperty(QStringLiteral("Columns"), ColumnsValue(columns));
        form.RegisterMethod(QStringLiteral("DBGrid1CellClick"), [this](TObject* sender) { CellClicked(sender); });
        grid->SetProperty(QStringLiteral("OnCellClick"), IdentValue(QStringLiteral("DBGrid1CellClick")));
        grid->ResolveReferences(form);
        form.Widget()->resize(size.width() + 100, size.height() + 100);
    }

    void Open(const QString& sql) {
        dataSet->Close();
        dataSet->SetCommandText(sql);
        dataSet->Open();
    }

    // Shows the window and gives the grid the focus.
    bool Show() {
        form.Widget()->show();
        form.Widget()->activateWindow();
        if (!QTest::qWaitForWindowActive(form.Widget())) return false;
        grid->View()->setFocus();
        return grid->Focused();
    }

    QWidget* Viewport() const { return grid->View()->viewport(); }

    // OnCellClick records the value of `clickField` in the row current when it runs.
    void CellClicked(TObject* sender) {
        columnOfClick = dynamic_cast<TColumn*>(sender);
        TField* f = dataSet->Active() ? dataSet->FindField(clickField) : nullptr;
        clicks << (f ? f->AsString() : QStringLiteral("<closed>"));
    }

    QString CurrentText(const QString& field) const { return dataSet->FieldByName(field)->AsString(); }

    QTemporaryDir dir;
    QString path;
    TForm form{nullptr};
    TADOConnection* connection;
    TADODataSet* dataSet;
    TDataSource* source;
    TDBGrid* grid;
    QString clickField = QStringLiteral("producer");
    QStringList clicks;
    TColumn* columnOfClick = nullptr;
};

}  // namespace tv::test
