// The form reader against the real form description, with stand-in components that record
// what the reader does to them.
#include "core/Exception.h"
#include "support/ErrorOf.h"
#include "vcl/FormParser.h"
#include "vcl/FormReader.h"

#include <QFile>
#include <QtTest>

using namespace tv;
using tv::test::ErrorOf;

namespace {

QStringList gLog;

// Records properties, parents, references and Loaded.
class Recorder : public TComponent {
public:
    explicit Recorder(TComponent* owner) : TComponent(owner) {}
    // Pairs in the order of assignment, so PropNames can check order and a property assigned twice
    // would show up twice.
    std::vector<std::pair<QString, TPropValue>> props;
    TComponent* parent = nullptr;
    // Loading() as it was when the parent was set. It has to be caught at that moment: once
    // ReadForm has returned, the components are no longer loading.
    bool loadingWhenParented = false;

    // Takes any name and any value, so with a Recorder the reader never meets an unknown property.
    // Plain exists for that case.
    void SetProperty(const QString& name, const TPropValue& value) override { props.emplace_back(name, value); }
    void SetParentComponent(TComponent* p) override {
        parent = p;
        loadingWhenParented = Loading();
    }
    // Logs the call and ignores the resolver, so a reference such as DataSource stays in props as
    // the identifier that was read.
    void ResolveReferences(const TResolver&) override { gLog << QStringLiteral("resolve ") + Name(); }
    void Loaded() override {
        TComponent::Loaded();
        gLog << QStringLiteral("loaded ") + Name();
    }
    // Gives the first match and throws if there is none, so a property the reader skipped is
    // reported by name. The reference points into props and is good only until another property is
    // added.
    const TPropValue& Prop(const QString& name) const {
        for (const auto& p : props)
            if (p.first == name) return p.second;
        throw Exception(QStringLiteral("no property ") + name);
    }
    QStringList PropNames() const {
        QStringList n;
        for (const auto& p : props) n << p.first;
        return n;
    }
};

// Both the component being filled and the resolver of names, hence passed twice to ReadForm. It
// has no owner and lives on the test's stack.
class Root : public Recorder, public TResolver {
public:
    Root() : Recorder(nullptr) {}
    // Answers the resolver's lookup from the component's own one. The qualified name is needed:
    // without it the function would call itself endlessly.
    TComponent* FindComponent(const QString& name) const override { return TComponent::FindComponent(name); }
    // An empty method for every name: handlers named in the form, such as the one for OnCellClick,
    // need not exist here.
    TMethod FindMethod(const QString&) const override { return {}; }
};

// A component with only the base's properties.
class Plain : public TComponent {
public:
    explicit Plain(TComponent* owner) : TComponent(owner) {}
};

// Gives an empty text if the file can't be opened; initTestCase checks for that, so a missing file
// stops the run there instead of failing each test in its own way.
QString FormText() {
    QFile f(QStringLiteral(TALVORENT_SOURCE_DIR "/src/main/TForm1.dfm"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QStringList Names(const std::vector<TComponent*>& cs) {
    QStringList n;
    for (TComponent* c : cs) n << c->Name();
    return n;
}

// The cast is unchecked. It holds because initTestCase makes a Recorder for each class name except
// TPlain, so don't ask for a TPlain component through it.
Recorder* Get(Root& root, const char* name) { return static_cast<Recorder*>(root.FindComponent(QLatin1String(name))); }

}  // namespace

class TestFormReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The list has to cover each class used inside the form description; one left out would
        // end the reading with "Class ... not found".
        for (const char* cls : {"TLabel", "TDBGrid", "TGroupBox", "TEdit", "TButton", "TDBMemo", "TADOConnection",
                                "TADODataSet", "TDataSource"})
            RegisterClass(QLatin1String(cls), [](TComponent* owner) -> TComponent* { return new Recorder(owner); });
        RegisterClass(QStringLiteral("TPlain"), [](TComponent* owner) -> TComponent* { return new Plain(owner); });
        QVERIFY(!FormText().isEmpty());
    }
    void init() { gLog.clear(); }

    void createsInDescriptionOrder() {
        Root root;
        ReadForm(&root, FormText(), root);
        QCOMPARE(root.Name(), QStringLiteral("Form1"));
        // Edit1 and Button1 stand in this flat list although they sit inside GroupBox1: the root
        // owns nested components too, and the container is only their parent.
        QCOMPARE(Names(root.Components()),
                 QStringList({"Label1", "DBGrid1", "DBGrid2", "GroupBox1", "Edit1", "Button1", "DBMemo1", "ADOConnection1",
                              "ADODataSet1", "DataSource1", "DataSource2", "ADODataSet2"}));
        for (TComponent* c : root.Components()) QCOMPARE(c->Owner(), &root);
    }

    void givesEachItsContainer() {
        Root root;
        ReadForm(&root, FormText(), root);
        QCOMPARE(Get(root, "Label1")->parent, &root);
        QCOMPARE(Get(root, "Edit1")->parent, Get(root, "GroupBox1"));
        QCOMPARE(Get(root, "Button1")->parent, Get(root, "GroupBox1"));
        // A component without a visual place, outside any container in the form, gets the root as
        // its parent.
        QCOMPARE(Get(root, "DataSource2")->parent, &root);
        QVERIFY(Get(root, "Edit1")->loadingWhenParented);
    }

    void assignsPropertiesInOrder() {
        Root root;
        ReadForm(&root, FormText(), root);
        // Properties of a nested object such as the font arrive one by one under dotted names, in
        // their place among the others.
        QCOMPARE(root.PropNames().mid(0, 8),
                 QStringList({"Left", "Top", "Width", "Height", "Caption", "Color", "Font.Charset", "Font.Color"}));
        QCOMPARE(root.Prop("Font.Height").integer, -11);
        // A list in parentheses is read as a Collection whose items each hold a single pair with
        // no name, so the number is in front().second.
        const TPropValue& design = root.Prop("DesignSize");
        QCOMPARE(design.kind, TPropValue::Kind::Collection);
        QCOMPARE(int(design.items.size()), 2);
        QCOMPARE(design.items[0].front().second.ToInt(), 1064);
        QCOMPARE(design.items[1].front().second.ToInt(), 613);
        Recorder* grid = Get(root, "DBGrid1");
        QCOMPARE(grid->PropNames(), QStringList({"Left", "Top", "Width", "Height", "Anchors", "DataSource", "TabOrder",
                                                 "TitleFont.Charset", "TitleFont.Color", "TitleFont.Height",
                                                 "TitleFont.Name", "TitleFont.Style", "OnCellClick", "Columns"}));
        QCOMPARE(grid->Prop("Left").integer, -1);
        QCOMPARE(grid->Prop("Anchors").set, QStringList({"akLeft", "akTop", "akBottom"}));
        QVERIFY(grid->Prop("DataSource").IsIdent("DataSource1"));
        // The kind is checked as well, since an empty set list alone would not tell an empty set
        // from a value of another kind.
        QCOMPARE(grid->Prop("TitleFont.Style").kind, TPropValue::Kind::Set);
        QVERIFY(grid->Prop("TitleFont.Style").set.isEmpty());
    }

    void readsTextsAndCollections() {
        Root root;
        ReadForm(&root, FormText(), root);
        QCOMPARE(Get(root, "Label1")->Prop("Caption").text, QStringLiteral("Talvorent: реестр ВС СССР"));
        QCOMPARE(Get(root, "GroupBox1")->Prop("Caption").text, QStringLiteral("рег. номер"));
        const TPropValue& cols = Get(root, "DBGrid2")->Prop("Columns");
        QCOMPARE(int(cols.items.size()), 5);
        // The first index picks the column, the second the property within it, in the order
        // written; first is the name and second the value.
        QCOMPARE(cols.items[1][1].first, QStringLiteral("FieldName"));
        QCOMPARE(cols.items[1][1].second.text, QStringLiteral("reg"));
        QCOMPARE(cols.items[1][2].second.text, QStringLiteral("рег.№"));
        QCOMPARE(cols.items[1][3].second.integer, 100);
        const QString cs = Get(root, "ADOConnection1")->Prop("ConnectionString").text;
        QVERIFY(cs.startsWith(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=merovane.mdb;")));
        // This part has an apostrophe, which is also the format's quote character. With the checks
        // of the start and the end it shows that the long string arrived whole.
        QVERIFY(cs.contains(QStringLiteral("Jet OLEDB:Don't Copy Locale on Compact=False;")));
        QVERIFY(cs.endsWith(QStringLiteral("Jet OLEDB:SFP=False")));
        const TPropValue& params = Get(root, "ADODataSet1")->Prop("Parameters");
        QCOMPARE(params.kind, TPropValue::Kind::Collection);
        QVERIFY(params.items.empty());
    }

    void resolvesAllThenLoadsInFinishingOrder() {
        Root root;
        ReadForm(&root, FormText(), root);
        const QStringList created = Names(root.Components());
        // References are resolved in creation order, before any Loaded. Then the root is loaded
        // first and the others as their descriptions end, so GroupBox1, created before Edit1 and
        // Button1, is loaded after them.
        QStringList expected;
        for (const QString& n : created) expected << QStringLiteral("resolve ") + n;
        expected << QStringLiteral("loaded Form1");
        for (const char* n : {"Label1", "DBGrid1", "DBGrid2", "Edit1", "Button1", "GroupBox1", "DBMemo1", "ADOConnection1",
                              "ADODataSet1", "DataSource1", "DataSource2", "ADODataSet2"})
            expected << QStringLiteral("loaded ") + QLatin1String(n);
        // The root resolves too, before the others.
        QCOMPARE(gLog.mid(1), expected);
        // Checked after the rest: if the log were empty, the comparison above would already have
        // failed, and first() needs at least one entry.
        QCOMPARE(gLog.first(), QStringLiteral("resolve Form1"));
        for (TComponent* c : root.Components()) QVERIFY(!c->Loading());
    }

    void readsTheCompiledResource() {
        Root root;
        ReadComponentRes(&root, QStringLiteral("TForm1"), root);
        QCOMPARE(int(root.Components().size()), 12);
    }

    void missingResource() {
        Root root;
        QCOMPARE(ErrorOf<EResNotFound>([&] { ReadComponentRes(&root, QStringLiteral("TNoSuchForm"), root); }),
                 QStringLiteral("Resource TNoSuchForm not found"));
    }

    void errors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown class") << "object F: TF\n  object X: TNoSuchClass\n  end\nend\n"
                                       << "Line 2: Class TNoSuchClass not found";
        QTest::newRow("unknown property") << "object F: TF\n  object P: TPlain\n    Foo = 1\n  end\nend\n"
                                          << "Line 3: Property Foo does not exist";
        QTest::newRow("bad value") << "object F: TF\n  Left = ,\nend\n"
                                   << "Line 2: Invalid property value";
        QTest::newRow("missing end") << "object F: TF\n  Left = 1\n"
                                     << "Line 3: 'end' expected";
        QTest::newRow("unterminated string") << "object F: TF\n  Caption = 'abc\nend\n"
                                             << "Line 2: Unterminated string";
        QTest::newRow("no object") << "Left = 1\n"
                                   << "Line 1: 'object' expected";
        QTest::newRow("bad set") << "object F: TF\n  S = [a b]\nend\n"
                                 << "Line 2: ',' expected";
        // Three hex digits make one byte and a half. The line given is that of the digits, not of
        // the opening brace.
        QTest::newRow("odd binary") << "object F: TF\n  B = {\n 0A0}\nend\n"
                                    << "Line 3: Invalid binary value";
        QTest::newRow("text after end") << "object F: TF\nend\nobject G: TG\nend\n"
                                        << "Line 3: Text after the end of the form";
    }
    void errors() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The class TF is not registered, and need not be: the caller supplies the root, so only
        // nested objects are created by class name.
        Root root;
        QCOMPARE(ErrorOf([&] { ReadForm(&root, text, root); }), message);
    }

    void values_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");  // the value as text
        using K = TPropValue::Kind;
        QTest::newRow("integer") << "42" << int(K::Integer) << "42";
        QTest::newRow("negative") << "-11" << int(K::Integer) << "-11";
        QTest::newRow("hex") << "$00FF" << int(K::Integer) << "255";
        // The exponent form gives a Float even when the value is whole: 1.5 * 100 prints as 150.
        QTest::newRow("float") << "1.5E+2" << int(K::Float) << "150";
        QTest::newRow("quote") << "'Don''t'" << int(K::String) << "Don't";
        // Character codes and quoted parts that touch join into one string without a plus: 1088 is
        // р, 1077 is е, 8470 is №.
        QTest::newRow("codes") << "#1088#1077'x'#8470" << int(K::String) << "реx№";
        QTest::newRow("empty string") << "''" << int(K::String) << "";
        // A plus carries the string on to the next line, and code 33 adds the exclamation mark.
        QTest::newRow("continued") << "\n    'a;' +\n    'b'#33" << int(K::String) << "a;b!";
        QTest::newRow("ident") << "clBtnFace" << int(K::Ident) << "clBtnFace";
        QTest::newRow("set") << "[akLeft, akTop]" << int(K::Set) << "akLeft,akTop";
        QTest::newRow("empty set") << "[]" << int(K::Set) << "";
        // Compare with the collection row below: both give a Collection, but here the items have
        // no names, so values() prints bare numbers joined by commas.
        QTest::newRow("list") << "(\n  1064\n  613)" << int(K::Collection) << "1064,613";
        QTest::newRow("empty collection") << "<>" << int(K::Collection) << "";
        QTest::newRow("collection") << "<\n  item\n    A = 1\n  end\n  item\n    A = 2\n  end>" << int(K::Collection)
                                    << "A=1;A=2";
        QTest::newRow("binary") << "{\n  0A0B\n  FF}" << int(K::Binary) << "0a0bff";
    }
    void values() {
        QFETCH(QString, value);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        // Only the parser runs here: no component is created, so neither a root nor a registered
        // class is needed.
        const TFormObject form = ParseForm(QStringLiteral("object F: TF\n  P = ") + value + QStringLiteral("\nend\n"));
        // Exactly one property also shows that a value of several lines was consumed whole and its
        // rest not taken for another property.
        QCOMPARE(int(form.properties.size()), 1);
        const TPropValue& v = form.properties[0].value;
        QCOMPARE(int(v.kind), kind);
        QString text;
        switch (v.kind) {
        case TPropValue::Kind::Integer: text = QString::number(v.integer); break;
        case TPropValue::Kind::Float: text = QString::number(v.number); break;
        case TPropValue::Kind::Set: text = v.set.join(QLatin1Char(',')); break;
        case TPropValue::Kind::Binary: text = QString::fromLatin1(v.binary.toHex()); break;
        case TPropValue::Kind::Collection: {
            QStringList items;
            for (const TPropItem& item : v.items) {
                QStringList pairs;
                // Values are printed from integer alone, so collection rows in values_data must
                // hold whole numbers.
                for (const auto& [name, val] : item)
                    pairs << (name.isEmpty() ? QString::number(val.integer)
                                             : name + QLatin1Char('=') + QString::number(val.integer));
                items << pairs.join(QLatin1Char(','));
            }
            // The emptiness test comes first because items[0] doesn't exist in an empty
            // collection. Nameless items are joined by commas, named ones by semicolons, as in
            // "A=1;A=2".
            text = items.join(QLatin1Char(v.items.empty() || v.items[0].front().first.isEmpty() ? ',' : ';'));
            break;
        }
        // String and Ident both keep their value in text; the kind compared above tells them
        // apart.
        default: text = v.text;
        }
        QCOMPARE(text, expected);
    }
};

QTEST_GUILESS_MAIN(TestFormReader)
#include "test_form_reader.moc"
