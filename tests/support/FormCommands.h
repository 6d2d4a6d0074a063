// The commands the main window's form description gives its data sets, so tests run the
// program's own queries instead of copies of their text.
#pragma once

#include <QString>

namespace tv::test {

// The CommandText of the data set `dataSetName` in the compiled form description "TForm1";
// empty when the description has no such data set or it has no command.
QString FormCommandText(const QString& dataSetName);

// The model list's command (ADODataSet1's).
QString ModelListQuery();

}  // namespace tv::test
