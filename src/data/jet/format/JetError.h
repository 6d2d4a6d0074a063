// The Jet reader's failure: the file is not a readable Jet database (Jet 3 or 4.0).
//
// The reader raises it with a short description of what is wrong; the public entry points of
// JetDatabase put the file's name in front, so every message that leaves the reader names it.
#pragma once

#include "core/Exception.h"

namespace tv {

TV_DECLARE_EXCEPTION(EJetError, Exception)

// Raises EJetError "damaged file: <what>" for a structure that points outside its bounds.
[[noreturn]] void JetDamaged(const char* what);

}  // namespace tv
