#include "data/jet/sql/EngineEntry.h"

#include "core/Format.h"
#include "data/jet/sql/JetEngine.h"

namespace tv {

namespace {

// The family's signature: a 4-byte page type and the format's name.
bool IsJetFamily(const QByteArray& head) {
    if (head.size() < 0x15 || !head.startsWith(QByteArray("\x00\x01\x00\x00", 4))) return false;
    const QByteArray name = head.mid(4, 15);
    return name == "Standard Jet DB" || name == "Standard ACE DB";
}

// Opens a Jet 3 or Jet 4.0 file; the version byte at 0x14 is 0 for Jet 3, 1 for Jet 4.0, more
// for ACE.
std::unique_ptr<EngineConnection> Open(const QString& path, const QByteArray& head, const EngineTimeouts& timeouts) {
    const bool ace = head.mid(4, 15) == "Standard ACE DB";
    const char version = head[0x14];
    if (ace || (version != 0 && version != 1))
        throw EEngineError(Format(QStringLiteral("Unsupported database format '%s': Access 2007 and later files "
                                                 "(ACE, .accdb) are not supported"),
                                  {path}));
    return OpenJetDatabase(path, timeouts.commandSeconds);
}

}  // namespace

const EngineEntry& JetEngine() {
    static const EngineEntry entry{"Jet 4.0", IsJetFamily, Open, nullptr, nullptr};
    return entry;
}

}  // namespace tv
