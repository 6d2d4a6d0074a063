// TADODataSet: a data set over TADOConnection that runs its command text with bound
// parameters and writes changed rows back through the engine.
#include "data/ADO.h"

#include "core/Format.h"
#include "data/CommandParams.h"
#include "data/engine/Snapshot.h"

namespace tv {

namespace {

// The connection's engine, opening the connection first when it is not open.
EngineConnection& EngineOf(const TADODataSet* ds) {
    if (!ds->Connection()) DatabaseError(QStringLiteral("Missing Connection or ConnectionString"), ds);
    return ds->Connection()->Engine();
}

}  // namespace

TADODataSet::TADODataSet(TComponent* owner) : TDataSet(owner) {}

// Closes without posting before the connection is let go.
TADODataSet::~TADODataSet() {
    try {
        Close();
    } catch (...) {
        // A view failing while it goes empty must not end the program from a destructor.
    }
    SetConnection(nullptr);
}

void TADODataSet::SetConnection(TADOConnection* c) {
    if (c == connection_) return;
    if (connection_) connection_->RemoveDataSet(this);
    connection_ = c;
    if (connection_) connection_->AddDataSet(this);
}

// Only while closed. With ParamCheck the parameters are made anew from the text's markers,
// each without a value.
void TADODataSet::SetCommandText(const QString& text) {
    CheckInactive();
    commandText_ = text;
    if (!paramCheck_) return;
    params_.clear();
    for (const QString& name : CommandParamNames(text)) params_.emplace_back(name);
}

TParameter& TADODataSet::ParamByName(const QString& name) {
    for (TParameter& p : params_)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) return p;
    DatabaseError(Format(QStringLiteral("Parameter '%s' not found"), {name}), this);
}

bool TADODataSet::CanModify() const { return Active() && Result() && Result()->CanModify(); }

namespace {

// Reads the parameters of a collection property: each item's Name and Value.
std::vector<TParameter> ParametersFromItems(const std::vector<TPropItem>& items) {
    std::vector<TParameter> params;
    for (const TPropItem& item : items) {
        TParameter p{QString()};
        for (const auto& [name, value] : item) {
            if (name == QLatin1String("Name")) p = TParameter(value.ToString());
            else if (name == QLatin1String("Value") && value.kind == TPropValue::Kind::Integer) p.SetValue(value.integer);
            else if (name == QLatin1String("Value") && value.kind == TPropValue::Kind::String) p.SetValue(value.text);
        }
        params.push_back(std::move(p));
    }
    return params;
}

}  // namespace

void TADODataSet::SetProperty(const QString& name, const TPropValue& value) {
    if (name == QLatin1String("Active")) SetActive(value.ToBool());
    else if (name == QLatin1String("Connection")) connectionName_ = value.ToString();
    else if (name == QLatin1String("CursorType")) static_cast<void>(value.ToString());  // always a static snapshot
    else if (name == QLatin1String("CommandText")) SetCommandText(value.ToString());
    else if (name == QLatin1String("ParamCheck")) paramCheck_ = value.ToBool();
    else if (name == QLatin1String("Parameters") && value.kind == TPropValue::Kind::Collection)
        params_ = ParametersFromItems(value.items);
    else TDataSet::SetProperty(name, value);
}

void TADODataSet::ResolveReferences(const TResolver& resolver) {
    if (connectionName_.isEmpty()) return;
    SetConnection(dynamic_cast<TADOConnection*>(resolver.FindComponent(connectionName_)));
}

void TADODataSet::Loaded() {
    try {
        TDataSet::Loaded();
    } catch (...) {
        ReportLoadError();
    }
}

// Opens the connection first when it is not open (each opening retries it), then runs the
// command with the parameters' values. Raises the engine's error, or "<Name>: Missing
// Connection or ConnectionString" without a connection.
std::unique_ptr<Snapshot> TADODataSet::InternalOpen() {
    std::vector<BoundParam> bound;
    for (const TParameter& p : params_) bound.push_back(BoundParam{p.Name(), p.Value()});
    return EngineOf(this).Execute(commandText_, bound);
}

// Writes one row back at once: an update of the changed cells or an inserted row.
void TADODataSet::InternalPost(Snapshot& s, int row, bool inserting, const std::vector<std::pair<int, QVariant>>& changes) {
    if (inserting) EngineOf(this).InsertRow(s, row, changes);
    else EngineOf(this).UpdateRow(s, row, changes);
}

void TADODataSet::InternalDelete(Snapshot& s, int row) { EngineOf(this).DeleteRow(s, row); }

}  // namespace tv
