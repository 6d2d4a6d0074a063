// What the side-by-side benchmarks share: a program run to its end and timed, a benchmark
// program beside this one run for its output, a figure read from such output, and two measurements taken in turns.
//
// Turns: each side runs `runs + 1` times, the two alternating, so that a change of the
// machine's load touches both; the first turn is a warm-up and is dropped. A measurement
// returns a figure >= 0, or < 0 when it failed; a side that fails once is "not measured"
// (-1) rather than a median of what happened to succeed.
#pragma once

#include "Median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Runs `program` with `args` to its end, its output thrown away; the seconds it took, or -1
// when it could not start, crashed or exited with a status other than 0.
inline double SecondsToRun(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? s : -1;
}

// Runs the benchmark program `program` that lies beside this one with `args` (on the offscreen
// platform unless the environment names another) and returns its standard output.
inline QString OutputOfProgramBeside(const char* program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + u'/' + QLatin1String(program), args);
    p.waitForFinished(1800000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The first number after `pattern` (a regular expression) in `text`; -1 when there is none.
inline double FigureAfter(const QString& text, const QString& pattern) {
    const QRegularExpressionMatch m = QRegularExpression(pattern + QStringLiteral("\\s*([0-9.]+)")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

struct SideBySide {
    double ours, reference;  // medians; -1 for a side not measured
};

inline SideBySide MeasureInTurns(int runs, const std::function<double()>& ours, const std::function<double()>& reference) {
    std::vector<double> a, b;
    bool oursOk = true, referenceOk = true;
    for (int i = 0; i <= runs; ++i) {
        const double o = oursOk ? ours() : -1, r = referenceOk ? reference() : -1;
        oursOk = oursOk && o >= 0;
        referenceOk = referenceOk && r >= 0;
        if (i == 0) continue;
        a.push_back(o);
        b.push_back(r);
    }
    return {oursOk ? Median(a) : -1, referenceOk ? Median(b) : -1};
}
