// TForm1: the main window. Everything it holds is built from its form description; the class
// only names its components and carries the two handlers.
//
// A change typed into the window is never dropped by the window itself: before either handler
// reloads the item list, and before the window closes, a row in editing or inserting is posted
// as a move of the current row posts it (text still held by a view goes into the row first; a
// row without changes is cancelled). When that post fails, its message is reported, the row
// stays in editing with the user's text, the focus goes back to the view it was typed in, and
// the reload or the close does not happen. Esc is the way to drop a change.
#pragma once

#include "vcl/Forms.h"

#include <QPointer>

namespace tv {

class TADOConnection;
class TADODataSet;
class TDataSet;
class TDataSource;
class TDBGrid;
class TColumn;
class TGroupBox;
class TEdit;
class TButton;
class TDBMemo;
class TLabel;

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    // Builds the form from its description "TForm1" and binds the fields below by name.
    // Raises EResNotFound when the description is missing; otherwise as CreateFrom.
    void Create();
    // Builds the form from the description `text` and binds the fields below by name. Raises
    // EReadError "Component %s not found" when the description lacks one of them (or gives
    // it another class), so no handler ever meets a missing component; any failure of the
    // reader goes on.
    void CreateFrom(const QString& text);

    TADOConnection* ADOConnection1 = nullptr;
    TADODataSet* ADODataSet1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TDataSource* DataSource2 = nullptr;
    TDBGrid* DBGrid2 = nullptr;
    TADODataSet* ADODataSet2 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TEdit* Edit1 = nullptr;
    TButton* Button1 = nullptr;
    TDBMemo* DBMemo1 = nullptr;
    TLabel* Label1 = nullptr;

    // Lists every airframe of the model current in the model grid.
    void DBGrid1CellClick(TColumn* Column);
    // Lists every airframe whose registration history contains the search text.
    void Button1Click(TObject* Sender);

    // Posts a pending row of the model list and of the item list, as a row move does. When a
    // post fails, the focus goes back to the view the row was being edited in and the error
    // goes on to the caller, the row staying in editing with its changes.
    void PostPendingRows();
    // Called when the window is asked to close: posts pending rows; when that fails, reports the
    // error and returns false, so the window stays open.
    bool PostBeforeClose();

private:
    void BindFields();
    // Posts the data set's row when it is in editing or inserting; on failure the focus goes to
    // `keeper` and the error goes on.
    static void PostPending(TDataSet* dataSet, QWidget* keeper);
    // Remembers which of the item list's views last had the focus.
    void NoteFocus(QWidget* now);
    // The view of the item list the user last typed in (the item grid unless it was the memo).
    QWidget* ItemViewWithFocus() const;
    // The last two steps of a reload, once the item list is closed: the new command with its
    // one parameter, then opening it. Failures go on to the caller.
    void OpenItems(const QString& query, const QString& parameter, const QString& value);

    QPointer<QWidget> lastItemView_;
    // The application's focus changes, watched while this form lives: the connection is undone
    // first thing in the destructor, since the window that outlives this part of the object
    // still changes focus as it closes.
    QMetaObject::Connection focusWatch_;
};

// The one main window; set as soon as it is allocated, reset when building fails.
extern TForm1* Form1;

// Registers every class the form description may name.
void RegisterFormClasses();

}  // namespace tv
