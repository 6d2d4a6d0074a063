#include "support/FormCommands.h"

#include "vcl/FormParser.h"
#include "vcl/FormReader.h"

namespace tv::test {

QString FormCommandText(const QString& dataSetName) {
    const TFormObject form = ParseForm(FormResourceText(QStringLiteral("TForm1")));
    for (const TFormObject& child : form.children) {
        if (child.name != dataSetName) continue;
        for (const TFormProperty& p : child.properties)
            if (p.name == QLatin1String("CommandText")) return p.value.ToString();
    }
    return {};
}

QString ModelListQuery() { return FormCommandText(QStringLiteral("ADODataSet1")); }

}  // namespace tv::test
