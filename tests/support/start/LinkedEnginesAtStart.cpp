// Compiled into every test and benchmark program (not into the support library, whose unused
// objects the linker would drop): registers the program's engines before main() runs, as the
// application object does, so tests that open databases without one see the same engines.
#include "app/LinkedEngines.h"

namespace {

const bool registered = (tv::RegisterLinkedEngines(), true);

}  // namespace
