// TObject and TComponent: the base of everything a form description creates.
//
// A component has a name and an owner. The owner destroys what it owns, the last created
// first. While a form description is read, each component gets its properties one by one
// through SetProperty, in the order the description gives them; references to other
// components and to the form's methods are only noted then, and resolved by name in
// ResolveReferences once the whole description has been read; then Loaded is called.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace tv {

class TObject {
public:
    virtual ~TObject() = default;
};

struct TPropValue;
// One item of a collection property (`Columns = < item ... end >`): its properties in order.
using TPropItem = std::vector<std::pair<QString, TPropValue>>;

// A property value as the form description writes it.
struct TPropValue {
    enum class Kind { Integer, Float, String, Ident, Set, Collection, Binary };
    Kind kind = Kind::Integer;
    qint64 integer = 0;            // Integer
    double number = 0;             // Float
    QString text;                  // String; Ident (True, False, clBtnFace, DataSource1, ...)
    QStringList set;               // Set: [akLeft, akTop]
    std::vector<TPropItem> items;  // Collection
    QByteArray binary;             // Binary: { 0A0B... }

    // Out of line: defined here it would need the item type complete, and that type holds this one.
    TPropValue();

    bool IsIdent(const char* s) const {
        return kind == Kind::Ident && text.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    }
    // Integer value; raises EReadError for any other kind.
    int ToInt() const;
    // True/False ident; raises EReadError otherwise.
    bool ToBool() const;
    // String (or Ident) text; raises EReadError otherwise.
    QString ToString() const;
};

// A method of the form that an event property names, e.g. OnClick = Button1Click.
using TMethod = std::function<void(TObject* sender)>;

// What ResolveReferences can look up: components of the form by name, and the form's methods.
class TResolver {
public:
    virtual ~TResolver() = default;
    // The owned component of that name, or nullptr.
    virtual class TComponent* FindComponent(const QString& name) const = 0;
    // The form's published method of that name; an empty function when there is none.
    virtual TMethod FindMethod(const QString& name) const = 0;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    TComponent* Owner() const { return owner_; }
    // Owned components in creation order.
    const std::vector<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const QString& name) const;

    // True from creation by the form reader until Loaded has run.
    bool Loading() const { return loading_; }
    void SetLoading(bool on) { loading_ = on; }

    // Assigns one property from the description. The base knows Name, Left and Top (the
    // designer's icon place of a non-visual component, ignored); others raise EReadError
    // "Property %s does not exist".
    virtual void SetProperty(const QString& name, const TPropValue& value);
    // Called once after the whole description was read.
    virtual void ResolveReferences(const TResolver& resolver) {}
    // Called once after every reference was resolved, in the reader's order.
    virtual void Loaded() { loading_ = false; }
    // Called by the reader when this component was read as a child of another
    // (a control inside its container). The base ignores it.
    virtual void SetParentComponent(TComponent* parent) {}

    // Removes a component from this owner's list without destroying it.
    void RemoveComponent(TComponent* c);

    // Destroys the owned components, the last created first. Called by the destructor; a
    // derived class may call it earlier to control the order of its own teardown.
    void DestroyComponents();

private:
    QString name_;
    TComponent* owner_;
    std::vector<TComponent*> components_;
    bool loading_ = false;
};

// The class registry: the form reader creates components by class name through it.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterClass(const QString& className, TComponentFactory factory);
// The factory of a registered class; raises EClassNotFound "Class %s not found".
const TComponentFactory& FindClass(const QString& className);

}  // namespace tv
