// TDataSource, TDataLink and TFieldDataLink: what a view joined to a data set is told.
#include "core/Exception.h"
#include "data/ADO.h"
#include "support/FakeEngine.h"

#include <QtTest>

using namespace tv;
using namespace tv::test;

namespace {

// A memo-like view: counts the calls of each notification and types into its field.
struct FieldView {
    // The handlers are set before the source is joined, so anything that joining reports already
    // finds them in place and lands in the log.
    explicit FieldView(TDataSource* source, const char* field = "comment") {
        link.OnDataChange = [this] {
            // The comma operator makes one statement of two steps: log the call, then copy the
            // field's text. Without a field the text becomes empty, so an empty `shown` can mean
            // either no field or a field with no text.
            calls += QStringLiteral("data;"), shown = link.Field() ? link.Field()->Text() : QString();
        };
        // The field is used without a check, so this handler relies on being called while the link
        // has one. An exception from SetText passes through it to whoever asked for the text,
        // which failedUpdateKeepsTheViewModified counts on.
        link.OnUpdateData = [this] { calls += QStringLiteral("update;"), link.Field()->SetText(typed); };
        link.OnActiveChange = [this] { calls += QStringLiteral("active;"); };
        link.OnEditingChange = [this] { calls += QStringLiteral("editing;"); };
        link.SetFieldName(QString::fromLatin1(field));
        link.SetDataSource(source);
    }
    // A key typed into the view: starts editing and marks the text as the view's own.
    void Type(const QString& text) {
        link.Edit();
        typed = text;
        link.Modified();
    }
    // Returns the log and empties it in one step, so each comparison covers just the calls since
    // the previous Take().
    QString Take() { return std::exchange(calls, QString()); }
    TFieldDataLink link;
    QString calls, shown, typed;
};

// The data set is still closed when a test gets it, so views can be joined first and the whole run
// of calls caused by Open() can be compared.
struct Fixture {
    Fixture() {
        FillItems(*reg.engine);
        source = new TDataSource(&reg.owner);
        source->SetDataSet(reg.dataSet);
    }
    TADODataSet& ds() { return *reg.dataSet; }
    FakeRegister reg;
    TDataSource* source;
};

// Finds components by name under one owner, which is enough for data set references. Method names
// resolve to an empty TMethod.
class Resolver : public TResolver {
public:
    explicit Resolver(TComponent* owner) : owner_(owner) {}
    TComponent* FindComponent(const QString& name) const override { return owner_->FindComponent(name); }
    TMethod FindMethod(const QString&) const override { return {}; }

private:
    TComponent* owner_;
};

}  // namespace

class TestDataSetLinks : public QObject {
    Q_OBJECT
private slots:
    void fieldLinkFollowsOpenMoveAndClose();
    void fieldLinkPutsTypedTextBeforePost();
    void failedUpdateKeepsTheViewModified();
    void fieldLinkIgnoresOtherFields();
    void missingFieldLeavesNoField();
    void viewsAreToldLastJoinedFirst();
    void autoEditStartsEditing();
    void readOnlyDataSetIsNotModifiable();
    void destroyingSourceOrDataSetLetsLinksGo();
    void dataSetReferenceResolvedByName();
};

void TestDataSetLinks::fieldLinkFollowsOpenMoveAndClose() {
    Fixture f;
    FieldView view(f.source);
    QVERIFY(!view.link.Active());
    QVERIFY(!view.link.Field());
    // Joining a closed data set calls none of the handlers.
    QCOMPARE(view.Take(), QString());
    f.ds().Open();
    QCOMPARE(view.link.Field(), f.ds().FieldByName(QStringLiteral("comment")));
    // The order is part of what is tested: the view hears of the state and the data once before
    // the link's active change and gets the data again after it.
    QCOMPARE(view.Take(), QStringLiteral("editing;data;active;data;"));
    QCOMPARE(view.shown, QStringLiteral("first"));
    f.ds().Next();
    QCOMPARE(view.Take(), QStringLiteral("data;"));
    // The second row has no comment text. The link still has its field here, unlike after Close()
    // below, where the same empty text comes from the missing field.
    QCOMPARE(view.shown, QString());
    f.ds().Close();
    QVERIFY(!view.link.Field());
    QCOMPARE(view.Take(), QStringLiteral("editing;data;active;"));
    QCOMPARE(view.shown, QString());
}

void TestDataSetLinks::fieldLinkPutsTypedTextBeforePost() {
    Fixture f;
    FieldView view(f.source);
    f.ds().Open();
    view.Type(QStringLiteral("новый комментарий"));
    QCOMPARE(f.ds().State(), TDataSetState::dsEdit);
    QVERIFY(view.link.Editing());
    view.Take();
    // Moving off a row in edit posts it first. The post asks the view for its text, so "update;"
    // comes before everything else in the log and the write for row 1 already holds the typed
    // comment.
    f.ds().Next();
    QCOMPARE(f.reg.engine->writes, QStringList{QStringLiteral("update 1: comment=новый комментарий")});
    QCOMPARE(view.Take(), QStringLiteral("update;editing;data;data;"));
    QVERIFY(!view.link.IsModified());
    // Edit() without Modified() puts the second row in dsEdit but leaves the view with no text of
    // its own, so the next move has nothing to fetch from it.
    view.link.Edit();
    view.Take();
    f.ds().Next();  // nothing typed: no text is put in, nothing is written
    QCOMPARE(view.Take(), QStringLiteral("editing;data;data;"));
    QCOMPARE(f.reg.engine->writes.size(), 1);
}

void TestDataSetLinks::failedUpdateKeepsTheViewModified() {
    Fixture f;
    // The view is bound to "id", a number field, so the text "abc" below cannot be converted and
    // SetText raises inside the view's OnUpdateData.
    FieldView view(f.source, "id");
    f.ds().Open();
    f.ds().Edit();
    view.typed = QStringLiteral("abc");
    view.link.Modified();
    QVERIFY_THROWS_EXCEPTION(Exception, f.ds().Post());
    // The modified mark outlives the failed post and the data set stays in dsEdit, so the typed
    // text is not lost and can be corrected or dropped.
    QVERIFY(view.link.IsModified());
    QCOMPARE(f.ds().State(), TDataSetState::dsEdit);
    view.link.Reset();  // Esc in the view: its text is dropped and the field's shown again
    QVERIFY(!view.link.IsModified());
    QCOMPARE(view.shown, QStringLiteral("1"));
}

void TestDataSetLinks::fieldLinkIgnoresOtherFields() {
    Fixture f;
    FieldView view(f.source);
    f.ds().Open();
    view.Take();
    // Setting a field's text puts a browsing data set into edit by itself, hence "editing;". No
    // "data;" follows, as the view shows another field. The second SetText finds the data set
    // already in edit, so "data;" is all it gives.
    f.ds().FieldByName(QStringLiteral("reg"))->SetText(QStringLiteral("СССР-7"));
    QCOMPARE(view.Take(), QStringLiteral("editing;"));
    f.ds().FieldByName(QStringLiteral("comment"))->SetText(QStringLiteral("set elsewhere"));
    QCOMPARE(view.Take(), QStringLiteral("data;"));
    QCOMPARE(view.shown, QStringLiteral("set elsewhere"));
}

void TestDataSetLinks::missingFieldLeavesNoField() {
    Fixture f;
    FieldView view(f.source, "serial");
    f.ds().Open();
    // An unknown field name is not an error on opening: the link is active, has no field and
    // cannot be modified.
    QVERIFY(view.link.Active());
    QVERIFY(!view.link.Field());
    QVERIFY(!view.link.CanModify());
    // A new name takes effect at once on an open data set, with no need to close it or join again.
    view.link.SetFieldName(QStringLiteral("reg"));
    QCOMPARE(view.link.Field()->FieldName(), QStringLiteral("reg"));
}

// The view joined last is told first; when it raises, the views joined before it are not
// told at all, and the data set stays open.
void TestDataSetLinks::viewsAreToldLastJoinedFirst() {
    Fixture f;
    FieldView first(f.source);
    FieldView last(f.source);
    // Replaces the handler that FieldView installed. It logs before it throws, so the log shows
    // how far the notifications got: "editing;data;active;" without the closing "data;" of a
    // normal open.
    last.link.OnActiveChange = [&] {
        last.calls += QStringLiteral("active;");
        throw EDatabaseError(QStringLiteral("refused"));
    };
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.ds().Open());
    QVERIFY(f.ds().Active());
    QCOMPARE(last.Take(), QStringLiteral("editing;data;active;"));
    QCOMPARE(first.Take(), QString());
    QVERIFY(!first.link.Active());
}

void TestDataSetLinks::autoEditStartsEditing() {
    Fixture f;
    TraceLink link;
    link.SetDataSource(f.source);
    QVERIFY(!link.Edit());  // closed: nothing to edit
    f.ds().Open();
    QVERIFY(link.Edit());
    QCOMPARE(f.ds().State(), TDataSetState::dsEdit);
    // Back to dsBrowse, so that the last state check shows that Edit() with AutoEdit off changed
    // nothing.
    f.ds().Cancel();
    TPropValue off;
    off.kind = TPropValue::Kind::Ident;
    off.text = QStringLiteral("False");
    f.source->SetProperty(QStringLiteral("AutoEdit"), off);
    QVERIFY(!f.source->AutoEdit());
    QVERIFY(!link.Edit());
    QCOMPARE(f.ds().State(), TDataSetState::dsBrowse);
}

void TestDataSetLinks::readOnlyDataSetIsNotModifiable() {
    Fixture f;
    // Set before Open(), so the data set is read-only from the start.
    f.reg.engine->canModify = false;
    FieldView view(f.source);
    f.ds().Open();
    QVERIFY(view.link.Field());
    QVERIFY(!view.link.CanModify());
    // Here Edit() raises, while on a closed data set or with AutoEdit off it just returns false.
    QVERIFY_THROWS_EXCEPTION(Exception, view.link.Edit());
}

void TestDataSetLinks::destroyingSourceOrDataSetLetsLinksGo() {
    Fixture f;
    // Opened before any view exists, so both views below are active as soon as they join.
    f.ds().Open();
    {
        // Has no owner because the test deletes it itself while the view is still joined. The view
        // must then outlive its source without holding on to it.
        auto* source = new TDataSource(nullptr);
        source->SetDataSet(&f.ds());
        FieldView view(source);
        QVERIFY(view.link.Active());
        delete source;
        QVERIFY(!view.link.DataSource());
        QVERIFY(!view.link.Active());
    }
    FieldView view(f.source);
    QVERIFY(view.link.Active());
    // The source survives its data set and drops the reference. From here on f.ds() must not be
    // called, since it dereferences reg.dataSet.
    delete f.reg.dataSet;
    QVERIFY(!f.source->DataSet());
    QVERIFY(!view.link.Active());
    QVERIFY(!view.link.Field());
}

void TestDataSetLinks::dataSetReferenceResolvedByName() {
    Fixture f;
    auto* source = new TDataSource(&f.reg.owner);
    TPropValue name;
    name.kind = TPropValue::Kind::Ident;
    name.text = QStringLiteral("ADODataSet1");
    source->SetProperty(QStringLiteral("DataSet"), name);
    // Setting the property by name only records the name. The data set is looked up in
    // ResolveReferences, so a reference can be set before its target can be found.
    QVERIFY(!source->DataSet());
    source->ResolveReferences(Resolver(&f.reg.owner));
    QCOMPARE(source->DataSet(), &f.ds());
    f.ds().Open();
    QCOMPARE(source->State(), TDataSetState::dsBrowse);
}

QTEST_GUILESS_MAIN(TestDataSetLinks)
#include "test_dataset_links.moc"
