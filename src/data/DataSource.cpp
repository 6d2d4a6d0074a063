// TDataSource: joins one data set to the views' data links.
#include "data/DB.h"

#include <algorithm>

namespace tv {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Lets go of the data set and of every link; each link's view goes empty.
TDataSource::~TDataSource() {
    SetDataSet(nullptr);
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) link->SetDataSource(nullptr);
}

// Every link learns the new data set's state at once.
void TDataSource::SetDataSet(TDataSet* ds) {
    if (ds == dataSet_) return;
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = ds;
    if (dataSet_) dataSet_->AddDataSource(this);
    DataEvent(TDataEvent::deUpdateState, 0);
}

TDataSetState TDataSource::State() const { return dataSet_ ? dataSet_->State() : TDataSetState::dsInactive; }

void TDataSource::Edit() {
    if (autoEdit_ && State() == TDataSetState::dsBrowse) dataSet_->Edit();
}

void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

// Non-visual links first, then the views, each group the link joined last first; a link
// removed meanwhile is not told. A link that raises ends the round: the links after it are
// not told, so a view placed before a failing one (the memo missing its field when the data
// set opens) stays as it was.
void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    const std::vector<TDataLink*> links = links_;
    for (bool visual : {false, true})
        for (auto it = links.rbegin(); it != links.rend(); ++it)
            if ((*it)->VisualControl() == visual && std::find(links_.begin(), links_.end(), *it) != links_.end())
                (*it)->DataEvent(event, info);
}

void TDataSource::SetProperty(const QString& name, const TPropValue& value) {
    if (name == QLatin1String("DataSet")) dataSetName_ = value.ToString();
    else if (name == QLatin1String("AutoEdit")) autoEdit_ = value.ToBool();
    else TComponent::SetProperty(name, value);
}

void TDataSource::ResolveReferences(const TResolver& resolver) {
    if (dataSetName_.isEmpty()) return;
    SetDataSet(dynamic_cast<TDataSet*>(resolver.FindComponent(dataSetName_)));
}

}  // namespace tv
