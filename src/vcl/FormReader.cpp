#include "vcl/FormReader.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/FormParser.h"

#include <QFile>
#include <vector>

namespace tv {

namespace {

void AssignProperties(TComponent* c, const TFormObject& obj) {
    for (const TFormProperty& p : obj.properties) c->SetProperty(p.name, p.value);
}

// Creates the children of `container` (the root or a component read inside it), each owned
// by the root; appends each to `finished` once its own reading (its children included) is done.
void ReadChildren(TComponent* root, TComponent* container, const TFormObject& obj,
                  std::vector<TComponent*>& created, std::vector<TComponent*>& finished) {
    for (const TFormObject& child : obj.children) {
        TComponent* c = FindClass(child.className)(root);
        created.push_back(c);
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
    std::vector<TComponent*> created, finished;
    ReadChildren(root, root, form, created, finished);
    root->ResolveReferences(resolver);
    for (TComponent* c : created) c->ResolveReferences(resolver);
    root->Loaded();
    for (TComponent* c : finished) c->Loaded();
}

void ReadComponentRes(TComponent* root, const QString& className, const TResolver& resolver) {
    QFile file(QStringLiteral(":/forms/%1.dfm").arg(className));
    if (!file.open(QIODevice::ReadOnly)) throw EResNotFound(Format(QStringLiteral("Resource %s not found"), {className}));
    ReadForm(root, QString::fromUtf8(file.readAll()), resolver);
}

}  // namespace tv
