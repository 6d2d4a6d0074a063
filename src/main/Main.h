// TForm1: the main window. Everything it holds is built from its form description; the class
// only names its components and carries the two handlers.
#pragma once

#include "vcl/Forms.h"

namespace tv {

class TADOConnection;
class TADODataSet;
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

private:
    void BindFields();
    // The last two steps of a reload, once the item list is closed: the new command with its
    // one parameter, then opening it. Failures go on to the caller.
    void OpenItems(const QString& query, const QString& parameter, const QString& value);
};

// The one main window; set as soon as it is allocated, reset when building fails.
extern TForm1* Form1;

// Registers every class the form description may name.
void RegisterFormClasses();

}  // namespace tv
