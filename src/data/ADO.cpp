// TADOConnection: the one connection to the register database.
#include "data/ADO.h"

#include "data/ConnectionString.h"

#include <algorithm>

namespace tv {

namespace {

const char kJetProvider[] = "Microsoft.Jet.OLEDB.4.0";

// The sharing modes of the form description, as the engine connection takes them.
int ModeFromIdent(const QString& ident) {
    static const std::pair<const char*, int> modes[] = {
        {"cmUnknown", 0},       {"cmRead", 1},           {"cmWrite", 2},           {"cmReadWrite", 3},
        {"cmShareDenyRead", 4}, {"cmShareDenyWrite", 8}, {"cmShareExclusive", 12}, {"cmShareDenyNone", 16},
    };
    for (const auto& [name, value] : modes)
        if (ident.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return value;
    throw EReadError(QStringLiteral("Invalid property value"));
}

}  // namespace

// Creating the connection needs the data engines' library; without it nothing can be opened,
// and the failure leaves the building of whatever creates the connection.
TADOConnection::TADOConnection(TComponent* owner) : TComponent(owner) {
    if (!InitializeEngines()) {
        throw Exception(
            QStringLiteral("Error creating object.  Please verify that the Microsoft Data Access "
                           "Components 2.1 (or later) have been properly installed"));
    }
}

// Closes the data sets still over this connection, without posting, and lets go of them.
TADOConnection::~TADOConnection() {
    const std::vector<TADODataSet*> sets = dataSets_;
    for (TADODataSet* ds : sets) {
        try {
            ds->Close();
        } catch (...) {
            // A view failing while it goes empty must not end the program from a destructor.
        }
        ds->SetConnection(nullptr);
    }
}

void TADOConnection::SetConnectionString(const QString& s) { connectionString_ = s; }

void TADOConnection::SetConnected(bool on) {
    if (Loading()) connectedNoted_ = on;
    else if (on) Open();
    else Close();
}

QString TADOConnection::ConnectionStringValue(const QString& name) const {
    return tv::ConnectionStringValue(connectionString_, name);
}

// Checks the provider and refuses a database password, then opens the "Data Source" file.
// Raises EEngineError (the engine's own on a file it cannot open); stays closed on failure.
void TADOConnection::Open() {
    if (engine_) return;
    QString provider = ConnectionStringValue(QStringLiteral("Provider"));
    if (provider.isEmpty()) provider = provider_;
    if (provider.compare(QLatin1String(kJetProvider), Qt::CaseInsensitive) != 0)
        throw EEngineError(QStringLiteral("Provider cannot be found. It may not be properly installed"));
    if (!ConnectionStringValue(QStringLiteral("Jet OLEDB:Database Password")).isEmpty())
        throw EEngineError(
            QStringLiteral("Database passwords are not supported: the connection string must not "
                           "carry one and the register database must have none"));
    engine_ = OpenDatabase(ConnectionStringValue(QStringLiteral("Data Source")), CommandTimeout(), ConnectionTimeout());
}

// Closes the data sets over this connection (without posting), then the engine connection.
void TADOConnection::Close() {
    const std::vector<TADODataSet*> sets = dataSets_;
    for (TADODataSet* ds : sets) ds->Close();
    engine_.reset();
}

EngineConnection& TADOConnection::Engine() {
    if (!engine_) Open();
    return *engine_;
}

void TADOConnection::SetEngine(std::unique_ptr<EngineConnection> engine) {
    Close();
    engine_ = std::move(engine);
}

void TADOConnection::AddDataSet(TADODataSet* ds) {
    if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) dataSets_.push_back(ds);
}

void TADOConnection::RemoveDataSet(TADODataSet* ds) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), ds), dataSets_.end());
}

void TADOConnection::SetProperty(const QString& name, const TPropValue& value) {
    if (name == QLatin1String("ConnectionString")) SetConnectionString(value.ToString());
    else if (name == QLatin1String("LoginPrompt")) loginPrompt_ = value.ToBool();
    else if (name == QLatin1String("Mode")) mode_ = ModeFromIdent(value.ToString());
    else if (name == QLatin1String("Provider")) provider_ = value.ToString();
    else if (name == QLatin1String("Connected")) SetConnected(value.ToBool());
    else TComponent::SetProperty(name, value);
}

void TADOConnection::Loaded() {
    TComponent::Loaded();
    if (!connectedNoted_) return;
    try {
        Open();
    } catch (...) {
        ReportLoadError();
    }
}

}  // namespace tv
