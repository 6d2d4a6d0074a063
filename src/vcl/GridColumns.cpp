/*
 * Columns are built from a stored description: each item becomes a new column, and its name/value
 * pairs go one by one through the property setter. Width and alignment are worked out on request
 * from the field found at that moment, so they can change when the data set opens or closes. A
 * stored width overrides the calculation.
 */
#include "vcl/GridColumns.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "data/DB.h"
#include "vcl/DBGrids.h"
#include "vcl/SameName.h"

#include <QFontMetrics>
#include <algorithm>

namespace tv {

int ColumnWidthRule(const TField* field, const QFont& font, const QFont& titleFont, const QString& caption) {
    if (!field) return kDefaultColumnWidth;
    // Qt synthesises no overhang for plain fonts, so o is 0 and the rule is w * d + 4.
    const int w = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    // With a "0" 7 pixels wide and a display width of 10 this gives 74; a caption 90 pixels wide
    // then raises the result to 94.
    const int width = w * field->DisplayWidth() + 4;
    const int title = QFontMetrics(titleFont).horizontalAdvance(caption) + 4;
    return std::max(width, title);
}

TField* TColumn::Field() const {
    TDataSet* ds = grid_->DataSet();
    if (!ds || !ds->Active() || fieldName_.isEmpty()) return nullptr;
    return ds->FindField(fieldName_);
}

int TColumn::Width() const {
    // A stored 0 counts as stored too, so a column given a negative width stays at 0 instead of
    // returning to the rule.
    if (HasStoredWidth()) return storedWidth_;
    return ColumnWidthRule(Field(), grid_->Font(), grid_->TitleFont(), title_.Caption());
}

Qt::Alignment TColumn::Alignment() const {
    const TField* f = Field();
    return f ? f->Alignment() : Qt::Alignment(Qt::AlignLeft);
}

void TColumn::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "FieldName")) SetFieldName(value.ToString());
    else if (Is(name, "Title.Caption")) title_.SetCaption(value.ToString());
    else if (Is(name, "Width")) SetWidth(value.ToInt());
    else if (Is(name, "Visible")) SetVisible(value.ToBool());
    else if (Is(name, "Expanded")) SetExpanded(value.ToBool());
    else throw EReadError(Format(QStringLiteral("Property %s does not exist"), {name}));
}

TColumn* TDBGridColumns::Add() {
    items_.push_back(std::make_unique<TColumn>(grid_));
    return items_.back().get();
}

void TDBGridColumns::Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
    auto item = std::move(items_[size_t(from)]);
    items_.erase(items_.begin() + from);
    // `to` is the final index, so it needs no adjustment after the erase: moving 0 to 2 in A B C D
    // leaves B C D, then gives B C A D.
    items_.insert(items_.begin() + to, std::move(item));
}

void TDBGridColumns::ReadCollection(const std::vector<TPropItem>& items) {
    // Destroys the old columns, so pointers obtained from Items or Add before this call dangle.
    Clear();
    for (const TPropItem& item : items) {
        TColumn* c = Add();
        for (const auto& [name, value] : item) c->SetProperty(name, value);
    }
}

void TDBGridColumns::FixWidths() {
    // A column whose field is missing gets the default 64 stored, and keeps it after the data set
    // opens.
    for (auto& c : items_) c->SetWidth(c->Width());
}

}  // namespace tv
