#pragma once
// Pieces of the runner that are pure functions of text, kept apart so they can be
// exercised without starting a process.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace engine_runner {

// The last "NN%" of one arriving piece of output as a fraction; nothing when the piece has
// no percentage or its last one is above 100 (the engine's own counters can exceed it).
std::optional<double> lastProgressFraction(QStringView piece);

// Turns a non-zero exit into the sentence the user will see. `output` and `errors` are the
// whole decoded standard output and standard error of the run.
QString failureMessage(int exitCode, const QString &output, const QString &errors);

// Engine output decoded as UTF-8, with malformed bytes replaced by U+FFFD instead of
// ending the run: 7-Zip prints legacy ZIP names as raw bytes, and those damaged names are
// exactly what the name repair needs to see.
QString decodeEngineOutput(const QByteArray &bytes);

} // namespace engine_runner
