#include "main/Main.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Variant.h"
#include "data/ADO.h"
#include "main/RegisterQueries.h"
#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/EventErrors.h"
#include "vcl/FormReader.h"
#include "vcl/Registration.h"
#include "vcl/StdCtrls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QPlainTextEdit>

namespace tv {

TForm1* Form1 = nullptr;

namespace {

// Watches the window for a request to close it: the close goes ahead only when the form's
// pending rows were posted.
class CloseGuard : public QObject {
public:
    CloseGuard(TForm1* form, QWidget* window) : QObject(window), form_(form) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Close || watched != parent() || form_->PostBeforeClose()) return false;
        e->ignore();
        return true;
    }

private:
    TForm1* form_;
};

}  // namespace

void RegisterFormClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterDataClasses();
    RegisterVclClasses();
}

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    Form1 = this;
    RegisterMethod(QStringLiteral("DBGrid1CellClick"),
                   [this](TObject* sender) { DBGrid1CellClick(dynamic_cast<TColumn*>(sender)); });
    RegisterMethod(QStringLiteral("Button1Click"), [this](TObject* sender) { Button1Click(sender); });
    new CloseGuard(this, Widget());
    focusWatch_ =
        QObject::connect(qApp, &QApplication::focusChanged, Widget(), [this](QWidget*, QWidget* now) { NoteFocus(now); });
}

TForm1::~TForm1() {
    QObject::disconnect(focusWatch_);
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::Create() { CreateFrom(FormResourceText(QStringLiteral("TForm1"))); }

void TForm1::CreateFrom(const QString& text) {
    RegisterFormClasses();
    ReadForm(this, text, *this);
    BindFields();
}

namespace {
template <class T>
void Bind(const TForm1& form, T*& field, const char* name) {
    field = dynamic_cast<T*>(form.FindComponent(QLatin1String(name)));
    if (!field) throw EReadError(Format(QStringLiteral("Component %s not found"), {QString::fromLatin1(name)}));
}
}  // namespace

void TForm1::BindFields() {
    Bind(*this, ADOConnection1, "ADOConnection1");
    Bind(*this, ADODataSet1, "ADODataSet1");
    Bind(*this, DBGrid1, "DBGrid1");
    Bind(*this, DataSource1, "DataSource1");
    Bind(*this, DataSource2, "DataSource2");
    Bind(*this, DBGrid2, "DBGrid2");
    Bind(*this, ADODataSet2, "ADODataSet2");
    Bind(*this, GroupBox1, "GroupBox1");
    Bind(*this, Edit1, "Edit1");
    Bind(*this, Button1, "Button1");
    Bind(*this, DBMemo1, "DBMemo1");
    Bind(*this, Label1, "Label1");
}

void TForm1::DBGrid1CellClick(TColumn* /*Column*/) {
    PostPendingRows();
    ADODataSet2->Close();
    const QString model = VarToOleStr(ADODataSet1->FieldByName(QStringLiteral("producer"))->Value());
    OpenItems(kItemsOfModelQuery, QStringLiteral("producer"), model);
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    PostPendingRows();
    ADODataSet2->Close();
    const QString text = Edit1->Text();
    OpenItems(kItemsByHistoryQuery, QStringLiteral("pattern"), QString(u'%' + text + u'%'));
}

void TForm1::OpenItems(const QString& query, const QString& parameter, const QString& value) {
    ADODataSet2->SetCommandText(query);
    ADODataSet2->ParamByName(parameter).SetValue(value);
    ADODataSet2->Open();
}

void TForm1::PostPendingRows() {
    PostPending(ADODataSet1, DBGrid1->View());
    PostPending(ADODataSet2, ItemViewWithFocus());
}

bool TForm1::PostBeforeClose() {
    try {
        PostPendingRows();
        return true;
    } catch (...) {
        ReportEventError();
        return false;
    }
}

void TForm1::PostPending(TDataSet* dataSet, QWidget* keeper) {
    const TDataSetState state = dataSet->State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) return;
    try {
        dataSet->CheckBrowseMode();
    } catch (...) {
        if (keeper) keeper->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

void TForm1::NoteFocus(QWidget* now) {
    if (!now || !DBGrid2 || !DBMemo1) return;
    if (DBMemo1->Widget()->isAncestorOf(now) || now == DBMemo1->Widget()) lastItemView_ = DBMemo1->Memo();
    else if (DBGrid2->Widget()->isAncestorOf(now) || now == DBGrid2->Widget()) lastItemView_ = DBGrid2->View();
}

QWidget* TForm1::ItemViewWithFocus() const {
    return lastItemView_ ? lastItemView_.data() : static_cast<QWidget*>(DBGrid2->View());
}

}  // namespace tv
