// The engines the program is built with. The one place that names them: the engine contract and
// the data sets know none, and each engine library knows only itself.
#pragma once

namespace tv {

// Registers the linked engines, in the order a file is offered to them. Called once before the
// first database is opened (by the application object, and by test programs at start-up); a
// second call changes nothing.
void RegisterLinkedEngines();

}  // namespace tv
