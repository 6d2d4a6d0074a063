// The registration of the controls with the class registry, so the form reader can create them.
#pragma once

namespace tv {

// Registers TLabel, TGroupBox, TEdit, TButton, TDBMemo and TDBGrid. Safe to call repeatedly.
void RegisterVclClasses();

}  // namespace tv
