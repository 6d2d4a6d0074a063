// The project's own Jet file checker (tools/jet-check) run on a file a test wrote.
#pragma once

#include <QString>

namespace tv::test {

// jet-check's verdict on `path`: what it printed, then its exit code ("ok\n0" for a sound
// file). Waits until it ends.
QString JetCheckVerdict(const QString& path);

}  // namespace tv::test
