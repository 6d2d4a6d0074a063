// Builds the Access 97 (Jet 3) register of the Jet benchmark from its SQLite register: the same
// rows, in the same order, written by the tests' Jet 3 writer (tests/support/Jet3Register) with
// text in code page 1251. The SQLite side has no `built` and `seats` (bench/jet_registers drops
// them): the Jet 3 file keeps both columns, `built` null and `seats` 0, 12 bytes more a row.
//
//   jet3_register SQLITE_FILE OUT_FILE
#include "data/engine/Engine.h"
#include "support/Jet3Register.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdio>

using namespace tv;
using namespace tv::jet3test;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: jet3_register SQLITE_FILE OUT_FILE\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    InitializeEngines();
    try {
        auto sqlite = OpenDatabase(QString::fromLocal8Bit(argv[1]));
        auto s = sqlite->Execute(
            QStringLiteral("select id, producer, reg, serial, reg_history, state, comment from items order by id"), {});
        const auto text = [&](int row, int column) {
            return s->IsNull(row, column) ? QString() : s->Value(row, column).toString();
        };
        WriteJet3Register(QString::fromLocal8Bit(argv[2]), s->RowCount(), [&](int64_t i) {
            const int r = int(i);
            Jet3Item it;
            it.id = s->Value(r, 0).toInt();
            it.producer = text(r, 1);
            it.reg = text(r, 2);
            it.serial = text(r, 3);
            it.regHistory = text(r, 4);
            it.state = text(r, 5);
            it.comment = text(r, 6);
            it.built = std::nan("");
            return it;
        });
        std::printf("%d rows\n", s->RowCount());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jet3_register: %s\n", e.what());
        return 1;
    }
    FinalizeEngines();
    return 0;
}
