/*
 * Hands the class registry a factory under each control's class name, so a control can be created
 * from that name and an owner; the font substitutions are installed first.
 */
#include "vcl/Registration.h"

#include "vcl/DBCtrls.h"
#include "vcl/DBGrids.h"
#include "vcl/Fonts.h"
#include "vcl/StdCtrls.h"

namespace tv {

namespace {

template <class T>
void Register(const char* name) {
    RegisterClass(QLatin1String(name), [](TComponent* owner) -> TComponent* { return new T(owner); });
}

}  // namespace

void RegisterVclClasses() {
    InstallFontSubstitutions();
    Register<TLabel>("TLabel");
    Register<TGroupBox>("TGroupBox");
    Register<TEdit>("TEdit");
    Register<TButton>("TButton");
    Register<TDBMemo>("TDBMemo");
    Register<TDBGrid>("TDBGrid");
}

}  // namespace tv
