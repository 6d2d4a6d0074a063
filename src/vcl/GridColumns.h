// TColumn and TDBGridColumns: the persistent column set of a data grid.
//
// A grid shows exactly its stored columns, in their order, whether or not its data set is
// open. A column names its field; the field is looked up in the grid's data set each time it
// is needed, so a column never holds a field that a closing data set has discarded.
#pragma once

#include "core/Component.h"

#include <QFont>
#include <QString>
#include <memory>
#include <vector>

namespace tv {

class TDBGrid;
class TField;

// The grid's default column width, used while a column's field is missing.
constexpr int kDefaultColumnWidth = 64;

// The width a column without a stored width takes: kDefaultColumnWidth while its field is
// missing; otherwise the width of "0" in the column font times the field's display width
// plus 4, raised to the title caption's width in the title font plus 4.
int ColumnWidthRule(const TField* field, const QFont& font, const QFont& titleFont, const QString& caption);

class TColumnTitle {
public:
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& c) { caption_ = c; }

private:
    QString caption_;
};

class TColumn : public TObject {
public:
    explicit TColumn(TDBGrid* grid) : grid_(grid) {}

    TDBGrid* Grid() const { return grid_; }
    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name) { fieldName_ = name; }
    TColumnTitle& Title() { return title_; }
    const TColumnTitle& Title() const { return title_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on) { visible_ = on; }
    bool Expanded() const { return expanded_; }
    void SetExpanded(bool on) { expanded_ = on; }

    // The field of this name in the grid's open data set; nullptr while closed or missing.
    TField* Field() const;
    // The stored width, or the width rule when none is stored.
    int Width() const;
    bool HasStoredWidth() const { return storedWidth_ >= 0; }
    // Stores a width (from the description, or the user's sizing).
    void SetWidth(int w) { storedWidth_ = w < 0 ? 0 : w; }
    // The field's alignment; left while the field is missing.
    Qt::Alignment Alignment() const;

    // One property of a `Columns = < item ... >` entry; raises EReadError for unknown ones.
    void SetProperty(const QString& name, const TPropValue& value);

private:
    TDBGrid* grid_;
    QString fieldName_;
    TColumnTitle title_;
    bool visible_ = true;
    bool expanded_ = false;
    int storedWidth_ = -1;
};

class TDBGridColumns {
public:
    explicit TDBGridColumns(TDBGrid* grid) : grid_(grid) {}

    int Count() const { return int(items_.size()); }
    TColumn* Items(int i) const { return items_[size_t(i)].get(); }
    TColumn* Add();
    void Clear() { items_.clear(); }
    // Moves the column at `from` to position `to` (a user's title drag).
    void Move(int from, int to);
    // Replaces the set with the items of a `Columns = < ... >` collection.
    void ReadCollection(const std::vector<TPropItem>& items);
    // Stores every column's current width, so the width rule no longer applies to any.
    void FixWidths();

private:
    TDBGrid* grid_;
    std::vector<std::unique_ptr<TColumn>> items_;
};

}  // namespace tv
