// An error report for the controls' event handlers that records what reaches it, for tests of
// errors raised while a widget handles an event.
#pragma once

#include "core/Exception.h"
#include "vcl/EventErrors.h"

#include <QStringList>

namespace tv::test {

// Installed for its lifetime: records every reported error's message (an exception of another
// kind as "not an Exception"), so nothing a control raises unwinds through Qt's dispatch.
struct ReportProbe {
    ReportProbe() {
        SetEventErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const Exception& x) {
                reports << x.Message();
            } catch (...) {
                reports << QStringLiteral("not an Exception");
            }
        });
    }
    ~ReportProbe() { SetEventErrorHandler({}); }
    ReportProbe(const ReportProbe&) = delete;
    ReportProbe& operator=(const ReportProbe&) = delete;
    QStringList reports;
};

}  // namespace tv::test
