// The Jet engine as the engine registry knows it: Jet 4.0 and Jet 3 (Access 97) files are
// opened; Access 2007 (ACE) files are recognized and refused with a message that says so. (Kept apart from
// the reader's Jet* sources, which the fuzz target builds without the engine contract.)
#pragma once

#include "data/engine/Engine.h"

namespace tv {

const EngineEntry& JetEngine();

}  // namespace tv
