/*
 * Keeps the ownership tree of components, the checked reading of property values and the table of
 * component classes. A component enters its owner's list when constructed and leaves it when
 * destroyed, so the list stays in creation order.
 */
#include "core/Component.h"

#include "core/Exception.h"
#include "core/Format.h"

#include <QHash>
#include <algorithm>

namespace tv {

TPropValue::TPropValue() = default;

int TPropValue::ToInt() const {
    if (kind != Kind::Integer) throw EReadError(QStringLiteral("Invalid property value"));
    return int(integer);
}

bool TPropValue::ToBool() const {
    if (IsIdent("True")) return true;
    if (IsIdent("False")) return false;
    throw EReadError(QStringLiteral("Invalid property value"));
}

QString TPropValue::ToString() const {
    if (kind != Kind::String && kind != Kind::Ident) throw EReadError(QStringLiteral("Invalid property value"));
    return text;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    // Derived parts are already destroyed here; a class whose children still need it must call
    // DestroyComponents in its own destructor.
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
    // The list is read afresh each round because a child's destructor may change it. Unlinking the
    // child first keeps its destructor from calling back into RemoveComponent.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        c->owner_ = nullptr;
        delete c;
    }
}

void TComponent::RemoveComponent(TComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it != components_.end()) components_.erase(it);
}

// Searches direct children only; with duplicate names the earliest created wins.
TComponent* TComponent::FindComponent(const QString& name) const {
    for (TComponent* c : components_)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

void TComponent::SetProperty(const QString& name, const TPropValue& value) {
    if (name == QLatin1String("Name")) {
        SetName(value.ToString());
        return;
    }
    if (name == QLatin1String("Left") || name == QLatin1String("Top")) return;
    throw EReadError(Format(QStringLiteral("Property %s does not exist"), {name}));
}

namespace {
QHash<QString, TComponentFactory>& Registry() {
    // Built on first use, so classes can register during static initialisation in any order.
    static QHash<QString, TComponentFactory> r;
    return r;
}
}  // namespace

void RegisterClass(const QString& className, TComponentFactory factory) {
    // Registering a name again, in whatever case, replaces its factory.
    Registry().insert(className.toLower(), std::move(factory));
}

const TComponentFactory& FindClass(const QString& className) {
    auto it = Registry().constFind(className.toLower());
    if (it == Registry().constEnd()) throw EClassNotFound(Format(QStringLiteral("Class %s not found"), {className}));
    // Refers into the table, so a later RegisterClass may invalidate it.
    return it.value();
}

}  // namespace tv
