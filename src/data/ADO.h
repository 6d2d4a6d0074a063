// TADOConnection and TADODataSet: the register connection and the data sets over it.
#pragma once

#include "data/DB.h"
#include "data/engine/Engine.h"

#include <QString>
#include <memory>
#include <vector>

namespace tv {

class TADODataSet;

class TADOConnection : public TComponent {
public:
    explicit TADOConnection(TComponent* owner);
    ~TADOConnection() override;  // closes the connection

    const QString& ConnectionString() const { return connectionString_; }
    void SetConnectionString(const QString& s);
    bool LoginPrompt() const { return loginPrompt_; }
    // The sharing mode handed to the engine: 16 for share deny none.
    int ModeValue() const { return mode_; }
    const QString& Provider() const { return provider_; }
    int CommandTimeout() const { return 30; }
    int ConnectionTimeout() const { return 15; }

    bool Connected() const { return engine_ != nullptr; }
    // While loading, only noted (the connection opens in Loaded).
    void SetConnected(bool on);
    // Opens the engine connection on the "Data Source" file of the connection string,
    // resolved against the current directory now. Raises the engine's error.
    void Open();
    void Close();
    // The open engine connection, opening it first if needed (raises like Open).
    EngineConnection& Engine();
    // Takes an engine connection opened elsewhere (a tool's own, or a test's stand-in) in
    // place of opening the connection string's file.
    void SetEngine(std::unique_ptr<EngineConnection> engine);

    void SetProvider(const QString& p) { provider_ = p; }
    // Data sets register themselves so that closing the connection closes them first.
    void AddDataSet(TADODataSet* ds);
    void RemoveDataSet(TADODataSet* ds);

    void SetProperty(const QString& name, const TPropValue& value) override;
    // Opens the connection if Connected was set in the description; a failure is reported
    // through the application's error report and loading goes on.
    void Loaded() override;

    // The value of one "Name=Value" pair of the connection string; empty when missing.
    QString ConnectionStringValue(const QString& name) const;

private:
    QString connectionString_;
    bool loginPrompt_ = true;
    int mode_ = 0;
    QString provider_ = QStringLiteral("MSDASQL.1");
    bool connectedNoted_ = false;
    std::unique_ptr<EngineConnection> engine_;
    std::vector<TADODataSet*> dataSets_;
};

// The data set's parameters, made from the markers of its command text.
class TParameter {
public:
    explicit TParameter(QString name) : name_(std::move(name)) {}
    const QString& Name() const { return name_; }
    const QVariant& Value() const { return value_; }
    void SetValue(const QVariant& v) { value_ = v; }

private:
    QString name_;
    QVariant value_;
};

class TADODataSet : public TDataSet {
public:
    explicit TADODataSet(TComponent* owner);
    ~TADODataSet() override;  // closes without posting

    TADOConnection* Connection() const { return connection_; }
    void SetConnection(TADOConnection* c);
    const QString& CommandText() const { return commandText_; }
    // Raises "<Name>: Cannot perform this operation on an open dataset" while open. With
    // ParamCheck on, the markers (":name" or "?") of the new text become the parameters.
    void SetCommandText(const QString& text);
    std::vector<TParameter>& Parameters() { return params_; }
    // The parameter of that name; raises EDatabaseError "Parameter '%s' not found".
    TParameter& ParamByName(const QString& name);
    // On by default: SetCommandText makes the parameters from the text's markers.
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool on) { paramCheck_ = on; }
    int CommandTimeout() const { return 30; }

    bool CanModify() const override;

    void SetProperty(const QString& name, const TPropValue& value) override;
    void ResolveReferences(const TResolver& resolver) override;
    // Opens if Active was set in the description; a failure is reported through the
    // application's error report and loading goes on.
    void Loaded() override;

protected:
    std::unique_ptr<Snapshot> InternalOpen() override;
    void InternalPost(Snapshot& s, int row, bool inserting, const std::vector<std::pair<int, QVariant>>& changes) override;
    void InternalDelete(Snapshot& s, int row) override;

private:
    TADOConnection* connection_ = nullptr;
    QString connectionName_;
    QString commandText_;
    std::vector<TParameter> params_;
    bool paramCheck_ = true;
};

// Where the data components send a failure they catch while loading: the application's error
// report. The application installs it at start; without one the failure is rethrown.
using TLoadErrorHandler = std::function<void(std::exception_ptr)>;
void SetLoadErrorHandler(TLoadErrorHandler handler);
// Called inside a catch block: hands the exception being handled to the handler.
void ReportLoadError();

// Registers TADOConnection, TADODataSet and TDataSource with the class registry.
void RegisterDataClasses();

}  // namespace tv
