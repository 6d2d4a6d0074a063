// TField: one result column of an open data set, read and written through the current row.
#include "data/DB.h"

#include "core/Format.h"
#include "data/FieldConvert.h"

namespace tv {

TField::TField(TDataSet* dataSet, int index, const ColumnInfo& column) : dataSet_(dataSet), index_(index), column_(column) {}

int TField::DisplayWidth() const { return DefaultDisplayWidth(column_); }

Qt::Alignment TField::Alignment() const { return IsNumericKind(column_.kind) ? Qt::AlignRight : Qt::AlignLeft; }

bool TField::ReadOnly() const { return column_.readOnly || column_.kind == FieldKind::AutoInc; }

bool TField::CanModify() const { return !ReadOnly() && dataSet_->Active() && dataSet_->CanModify(); }

bool TField::IsBlob() const { return column_.kind == FieldKind::Memo || column_.kind == FieldKind::Blob; }

bool TField::IsValidChar(QChar c) const { return IsValidCharFor(column_.kind, c); }

bool TField::IsNull() const { return IsNullValue(Value()); }

QVariant TField::Value() const { return dataSet_->ValueAt(dataSet_->CurrentRow(), index_); }

// Raises "<data set>: Field '<name>' cannot be modified" for a read-only field, and what
// the data set raises when it is closed, read-only or cannot start editing.
void TField::SetValue(const QVariant& v) {
    if (ReadOnly()) DatabaseError(Format(QStringLiteral("Field '%s' cannot be modified"), {FieldName()}), dataSet_);
    dataSet_->SetFieldValue(index_, v);
}

QString TField::AsString() const { return EditTextOf(column_, Value()); }

QString TField::DisplayText() const { return DisplayTextOf(column_, Value()); }

QString TField::Text() const { return EditTextOf(column_, Value()); }

// Converts first, so that text the kind cannot take changes nothing, then sets the value.
void TField::SetText(const QString& text) { SetValue(ValueFromText(column_, text)); }

void TField::SetEditedText(const QString& text) {
    const bool textKind = column_.kind == FieldKind::String || column_.kind == FieldKind::FixedChar;
    if (textKind && column_.size > 0 && text.size() > column_.size) SetValue(QVariant(text));
    else SetText(text);
}

QString TField::DisplayTextAt(int row) const { return dataSet_->TextAt(row, index_); }

QVariant TField::ValueAt(int row) const { return dataSet_->ValueAt(row, index_); }

}  // namespace tv
