#include "vcl/FormReader.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/FormParser.h"

#include <QFile>
#include <vector>

namespace tv {

namespace {

void PrefixLine(Exception& e, int line) { e.SetMessage(Format(QStringLiteral("Line %d: %s"), {line, e.Message()})); }

// Runs `f`; a reading error it raises names the description's line, as the parser's do.
template <class F>
void AtLine(int line, F&& f) {
    try {
        f();
    } catch (EReadError& e) {
        PrefixLine(e, line);
        throw;
    } catch (EClassNotFound& e) {
        PrefixLine(e, line);
        throw;
    }
}

void AssignProperties(TComponent* c, const TFormObject& obj) {
    for (const TFormProperty& p : obj.properties) AtLine(p.line, [&] { c->SetProperty(p.name, p.value); });
}

// A component the reader created, with the line of the description that names it.
struct TCreated {
    TComponent* component;
    int line;
};

// Creates the children of `container` (the root or a component read inside it), each owned
// by the root; appends each to `finished` once its own reading (its children included) is done.
void ReadChildren(TComponent* root, TComponent* container, const TFormObject& obj, std::vector<TCreated>& created,
                  std::vector<TComponent*>& finished) {
    for (const TFormObject& child : obj.children) {
        TComponent* c = nullptr;
        AtLine(child.line, [&] { c = FindClass(child.className)(root); });
        created.push_back({c, child.line});
        c->SetName(child.name);
        c->SetLoading(true);
        c->SetParentComponent(container);
        AssignProperties(c, child);
        ReadChildren(root, c, child, created, finished);
        finished.push_back(c);
    }
}

}  // namespace

void ReadForm(TComponent* root, const QString& text, const TResolver& resolver) {
    const TFormObject form = ParseForm(text);
    root->SetLoading(true);
    if (!form.name.isEmpty()) root->SetName(form.name);
    AssignProperties(root, form);
    std::vector<TCreated> created;
    std::vector<TComponent*> finished;
    ReadChildren(root, root, form, created, finished);
    AtLine(form.line, [&] { root->ResolveReferences(resolver); });
    for (const TCreated& c : created) AtLine(c.line, [&] { c.component->ResolveReferences(resolver); });
    root->Loaded();
    for (TComponent* c : finished) c->Loaded();
}

QString FormResourceText(const QString& className) {
    QFile file(QStringLiteral(":/forms/%1.dfm").arg(className));
    if (!file.open(QIODevice::ReadOnly)) throw EResNotFound(Format(QStringLiteral("Resource %s not found"), {className}));
    return QString::fromUtf8(file.readAll());
}

void ReadComponentRes(TComponent* root, const QString& className, const TResolver& resolver) {
    ReadForm(root, FormResourceText(className), resolver);
}

}  // namespace tv
