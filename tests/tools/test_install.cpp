// Installation: `cmake --install` into an empty prefix puts the program and its tools in bin/,
// a menu entry and AppStream description that their validators pass, the icon in every size the
// entry's icon name is looked up in, a manual page for each program, and the licence terms and
// changelog. The installed tools run from where they landed.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An exitCode of -1 means the program did not start, ran out of time or crashed; output then holds
// QProcess's error text instead of what the program printed.
struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& args) {
    QProcess p;
    // Both streams go into one text, so a validator's complaint reaches the caller whichever
    // stream it was written to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return {-1, p.errorString()};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// The one file matching the pattern in dir, or an empty string.
QString onlyFile(const QString& dir, const QString& pattern) {
    // Names come back without their directory, so it is put in front again. No match and two
    // matches both give the empty string, and the callers take either as a failure.
    const QStringList names = QDir(dir).entryList({pattern}, QDir::Files);
    return names.size() == 1 ? dir + '/' + names.first() : QString();
}

// Looks the program up in PATH. The empty result makes the caller's QVERIFY fail, so an absent
// helper fails the test instead of skipping it; the warning says which one it was.
QString need(const char* program) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (path.isEmpty()) qWarning("%s is not installed", program);
    return path;
}

}  // namespace

// The installation happens once, in initTestCase, and the other tests inspect that one tree. Qt
// Test does not run them if initTestCase fails, so they can rely on share and desktopFile being
// set.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir prefix;
    QString share;
    QString desktopFile;

private slots:
    void initTestCase() {
        QVERIFY(prefix.isValid());
        const QString cmake = need("cmake");
        QVERIFY(!cmake.isEmpty());
        // Installs from the finished build tree, so the project must be built before this test
        // runs.
        const Run r = run(cmake, {"--install", TALVORENT_BINARY_DIR, "--prefix", prefix.path()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        share = prefix.filePath("share");
        desktopFile = onlyFile(share + "/applications", "*.desktop");
        QVERIFY2(!desktopFile.isEmpty(), "no single desktop entry in share/applications");
    }

    void programs_data() {
        QTest::addColumn<QString>("name");
        // manualPages_data reuses this list, so a program added here must also have a manual page.
        for (const char* n : {"talvorent", "jet-export", "make-register", "jet-to-sqlite", "jet-check", "register-to-pg"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void programs() {
        QFETCH(QString, name);
        const QFileInfo f(prefix.filePath("bin/" + name));
        QVERIFY2(f.isFile() && f.isExecutable(), qPrintable(f.filePath() + " is not an installed program"));
    }

    // The installed generator writes a register; the installed exporter prints what the built one does.
    void installedToolsRun() {
        QTemporaryDir work;
        const QString reg = work.filePath("merovane.mdb");
        Run r = run(prefix.filePath("bin/make-register"), {"--rows", "20", "--out", reg});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QFile made(reg);
        QVERIFY(made.open(QIODevice::ReadOnly));
        // The register is an SQLite file in spite of its .mdb name. The header is 15 characters
        // and a closing zero byte; the explicit length of 16 takes that zero in from the literal.
        QCOMPARE(made.read(16), QByteArray("SQLite format 3", 16));
        const QStringList args{TALVORENT_FIXTURES_DIR "/jet4-small.mdb", "items"};
        r = run(prefix.filePath("bin/jet-export"), args);
        QCOMPARE(r.exitCode, 0);
        // Without this check, two runs that both printed nothing would compare as equal below.
        QVERIFY(r.output.contains('\n'));
        QCOMPARE(r.output, run(TALVORENT_BINARY_DIR "/tools/jet-export", args).output);
    }

    void desktopEntry() {
        const QString validate = need("desktop-file-validate");
        QVERIFY(!validate.isEmpty());
        const Run r = run(validate, {desktopFile});
        // The validator can print warnings and hints and still exit with 0, so its output must be
        // empty as well.
        QVERIFY2(r.exitCode == 0 && r.output.trimmed().isEmpty(), qPrintable(r.output));
        QSettings entry(desktopFile, QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        QCOMPARE(entry.value("Exec").toString(), QStringLiteral("talvorent"));
        QCOMPARE(entry.value("Icon").toString(), QStringLiteral("talvorent"));
    }

    void appstream() {
        const QString cli = need("appstreamcli");
        QVERIFY(!cli.isEmpty());
        const QString metainfo = onlyFile(share + "/metainfo", "*.metainfo.xml");
        QVERIFY2(!metainfo.isEmpty(), "no single AppStream file in share/metainfo");
        // The check must not depend on a network, and colour codes in front of the tags would keep
        // the pattern below from matching at the start of a line.
        const Run r = run(cli, {"validate", "--no-net", "--no-color", metainfo});
        QVERIFY2(r.exitCode == 0 && !r.output.contains(QRegularExpression("^[EWI]:", QRegularExpression::MultilineOption)),
                 qPrintable(r.output));
        QFile f(metainfo);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Built from the desktop entry that was really installed, so renaming that file without
        // changing the AppStream text fails here.
        const QString launchable = "<launchable type=\"desktop-id\">" + QFileInfo(desktopFile).fileName() + "</launchable>";
        QVERIFY2(text.contains(launchable), "the AppStream file does not name the installed desktop entry");
        QVERIFY(text.contains("<project_license>Apache-2.0</project_license>"));
        // No placeholder address: the file names no web page at all.
        QVERIFY2(!text.contains("example.") && !text.contains("http"), qPrintable(text));
    }

    // A manual page for every installed program, compressed, naming the project's version, that
    // man renders without a warning.
    void manualPages_data() { programs_data(); }
    void manualPages() {
        QFETCH(QString, name);
        const QString page = share + "/man/man1/" + name + ".1.gz";
        QVERIFY2(QFileInfo(page).isFile(), qPrintable(page + " is not installed"));
        const QString man = need("man");
        QVERIFY(!man.isEmpty());
        // Not started through run(): it needs its own environment, and its two streams must stay
        // apart because the error stream has to be empty.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed width and locale make the page come out the same on every machine, with its
        // heading in English as the check for NAME expects.
        env.insert("MANWIDTH", "80");
        env.insert("LC_ALL", "C.UTF-8");
        p.setProcessEnvironment(env);
        p.start(man, {"--warnings", "-l", page});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.contains("NAME") && out.contains(name) && out.contains("talvorent " TALVORENT_VERSION),
                 qPrintable(out));
    }

    // The licence terms and the history beside the documentation.
    void licenceAndChangelog() {
        const QString doc = share + "/doc/talvorent/";
        QFile copyright(doc + "copyright");
        QVERIFY(copyright.open(QIODevice::ReadOnly));
        const QString terms = QString::fromUtf8(copyright.readAll());
        QVERIFY(terms.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(terms.contains("Files: src/data/jet/index/sortorder/general_legacy_codes.inc\n"));
        // The line breaks at both ends make this match a whole line, not part of a longer licence
        // name.
        QVERIFY(terms.contains("\nLicense: Apache-2.0\n"));
        QVERIFY(QFileInfo(doc + "NOTICE").isFile());
        QProcess gunzip;
        gunzip.start("gzip", {"-dc", doc + "changelog.gz"});
        QVERIFY(gunzip.waitForFinished(60000));
        // The newest entry stands first, so raising the project's version without adding a
        // changelog entry fails here.
        QVERIFY(gunzip.readAllStandardOutput().startsWith("talvorent (" TALVORENT_VERSION ") "));
    }

    void icons_data() {
        QTest::addColumn<int>("size");
        for (int s : {16, 24, 32, 48, 64, 128, 256}) QTest::addRow("%dx%d", s, s) << s;
    }
    void icons() {
        QFETCH(int, size);
        // The single size argument fills both places marked %2, so 16 gives 16x16. An icon that
        // cannot be loaded is a null image of size 0 by 0 and fails the size comparison.
        const QImage icon(QStringLiteral("%1/icons/hicolor/%2x%2/apps/talvorent.png").arg(share).arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }
    void scalableIcon() {
        QFile svg(share + "/icons/hicolor/scalable/apps/talvorent.svg");
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
