// Where the data components send the failures they catch while loading, and their
// registration with the class registry.
#include "data/ADO.h"

namespace tv {

namespace {
TLoadErrorHandler& Handler() {
    static TLoadErrorHandler handler;
    return handler;
}
}  // namespace

void SetLoadErrorHandler(TLoadErrorHandler handler) { Handler() = std::move(handler); }

// Must be called inside a catch block. Without a handler the exception goes on.
void ReportLoadError() {
    if (!Handler()) throw;
    Handler()(std::current_exception());
}

void RegisterDataClasses() {
    RegisterClass(QStringLiteral("TADOConnection"), [](TComponent* owner) { return new TADOConnection(owner); });
    RegisterClass(QStringLiteral("TADODataSet"), [](TComponent* owner) { return new TADODataSet(owner); });
    RegisterClass(QStringLiteral("TDataSource"), [](TComponent* owner) { return new TDataSource(owner); });
}

}  // namespace tv
