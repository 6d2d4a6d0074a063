// The grid's end of its data source: every notification of the data set goes to the grid.
#pragma once

#include "data/DB.h"

namespace tv {

class TDBGrid;

class GridDataLink : public TDataLink {
public:
    explicit GridDataLink(TDBGrid* grid) : TDataLink(true), grid_(grid) {}

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    // Puts the in-place editor's text into the row (before a post).
    void UpdateData() override;

private:
    TDBGrid* grid_;
};

}  // namespace tv
