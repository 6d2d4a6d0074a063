/*
 * Parses the compiled form description anew on each call and looks a property up by component and
 * property name, without creating a form.
 */
#include "support/FormCommands.h"

#include "vcl/FormParser.h"
#include "vcl/FormReader.h"

namespace tv::test {

QString FormPropertyText(const QString& component, const QString& property) {
    const TFormObject form = ParseForm(FormResourceText(QStringLiteral("TForm1")));
    // Only the form's direct children are searched; a component nested in another one gives an
    // empty text.
    for (const TFormObject& child : form.children) {
        if (child.name != component) continue;
        for (const TFormProperty& p : child.properties)
            if (p.name == property) return p.value.ToString();
    }
    return {};
}

QString FormCommandText(const QString& dataSetName) { return FormPropertyText(dataSetName, QStringLiteral("CommandText")); }

QString ModelListQuery() { return FormCommandText(QStringLiteral("ADODataSet1")); }

}  // namespace tv::test
