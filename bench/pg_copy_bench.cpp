// Copying a register to the server against pgloader: register-to-pg REGISTER URI next to
// pgloader (Debian's) loading the same SQLite file into a database of its own, both run as
// programs, in turns, each into a new empty database; the median wall time of RUNS after one
// untimed warm-up, and their ratio (bound 1.0). bench/pg_run starts the server and runs this.
//
//   pg_copy_bench REGISTER ADMIN_URI [RUNS]   (ADMIN_URI: a database to make the others from)
//
// pgloader's load file makes the tables and indexes of the file and casts the register's
// LONGTEXT to text (it knows no such type), as the issue names it; register-to-pg also makes
// the producer index, which pgloader has no index to copy for.
#include "SideBySide.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace {

constexpr double kBound = 1.0;

bool Admin(const QString& adminUri, const QString& sql) {
    PGconn* c = PQconnectdb(adminUri.toUtf8().constData());
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "pg_copy_bench: %s", PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return ok;
}

// A new empty database `name`; its URI (the admin URI with the database changed).
QString Fresh(const QString& adminUri, const QString& name) {
    Admin(adminUri, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    if (!Admin(adminUri, QStringLiteral("CREATE DATABASE %1").arg(name))) return {};
    QUrl url(adminUri);
    url.setPath(u'/' + name);
    return url.toString();
}

// pgloader's form of the same database: postgresql://user@unix:SOCKETDIR:PORT/name, or the
// URI itself for a TCP host.
QString PgloaderTarget(const QString& adminUri, const QString& name) {
    const QUrl url(adminUri);
    const QUrlQuery q(url);
    const QString host =
        q.hasQueryItem(QStringLiteral("host")) ? q.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded) : url.host();
    const QString port =
        q.hasQueryItem(QStringLiteral("port")) ? q.queryItemValue(QStringLiteral("port")) : QString::number(url.port(5432));
    const QString user = url.userName().isEmpty() ? QString() : url.userName() + u'@';
    if (host.startsWith(u'/')) return QStringLiteral("postgresql://%1unix:%2:%3/%4").arg(user, host, port, name);
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(user, host, port, name);
}

QString LoadFile(const QString& dir, const QString& reg, const QString& target) {
    const QString path = dir + QStringLiteral("/load.lisp");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("LOAD DATABASE\n  FROM sqlite://%1\n  INTO %2\n"
                           "  WITH include drop, create tables, create indexes, reset sequences\n"
                           "  CAST type longtext to text drop typemod;\n")
                .arg(QFileInfo(reg).absoluteFilePath(), target)
                .toUtf8());
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: pg_copy_bench REGISTER ADMIN_URI [RUNS]\n");
        return 2;
    }
    const QString reg = QString::fromLocal8Bit(argv[1]), admin = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/register-to-pg");
    const QString pgloader = QStandardPaths::findExecutable(QStringLiteral("pgloader"));
    if (pgloader.isEmpty()) std::printf("    info: pgloader is not installed (Debian package pgloader): C1 not compared\n");
    QTemporaryDir dir;
    const QString load = LoadFile(dir.path(), reg, PgloaderTarget(admin, QStringLiteral("bench_pgloader")));
    std::vector<double> ours, theirs;
    int crashes = 0;
    for (int i = 0; i <= runs; ++i) {
        const double o = SecondsToRun(tool, {reg, Fresh(admin, QStringLiteral("bench_copy"))});
        // Debian's pgloader (on SBCL) now and then stops with an internal error of its Lisp; such a
        // run is made again, and counted.
        double p = pgloader.isEmpty() ? 0 : -1;
        for (int attempt = 0; p < 0 && attempt < 3; ++attempt) {
            if (attempt > 0) ++crashes;
            if (!Fresh(admin, QStringLiteral("bench_pgloader")).isEmpty())
                p = SecondsToRun(pgloader, {QStringLiteral("--quiet"), load});
        }
        if (o < 0 || p < 0) {
            std::fprintf(stderr, "pg_copy_bench: %s failed on %s\n", o < 0 ? "register-to-pg" : "pgloader", qPrintable(reg));
            return 1;
        }
        if (i == 0) continue;  // warm-up
        ours.push_back(o);
        theirs.push_back(p);
    }
    Admin(admin, QStringLiteral("DROP DATABASE IF EXISTS bench_copy"));
    Admin(admin, QStringLiteral("DROP DATABASE IF EXISTS bench_pgloader"));
    const double o = Median(ours), p = Median(theirs);
    std::printf("%s, median of %d runs\n", qPrintable(QFileInfo(reg).absoluteFilePath()), runs);
    std::printf("    info: register-to-pg %8.3f s, pgloader %8.3f s; pgloader runs that failed and were made again: %d\n", o,
                p, crashes);
    if (p > 0)
        std::printf(
            "C1  copy of the register to the server       ours %8.3f s  pgloader %8.3f s  ratio %5.2f  bound %.2f  %s\n", o,
            p, o / p, kBound, o / p <= kBound ? "met" : "MISSED");
    return 0;
}
