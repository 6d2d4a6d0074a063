// The commands the main window's form description gives its data sets, and other texts it
// gives its components, so tests use the program's own queries and settings instead of copies
// of their text.
#pragma once

#include <QString>

namespace tv::test {

// The text of property `property` of the component `component` in the compiled form
// description "TForm1" (its pieces joined as the form reader joins them); empty when there is
// no such component or property.
QString FormPropertyText(const QString& component, const QString& property);

// The CommandText of the data set `dataSetName` in the compiled form description "TForm1";
// empty when the description has no such data set or it has no command.
QString FormCommandText(const QString& dataSetName);

// The model list's command (ADODataSet1's).
QString ModelListQuery();

}  // namespace tv::test
