#pragma once
// Pieces of the runner that are pure functions of text, kept apart so they can be
// exercised without starting a process.

#include "engine/archive_types.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <QStringView>

#include <optional>

namespace engine_runner {

// The last "NN%" of one arriving piece of output as a fraction; nothing when the piece has
// no percentage or its last one is above 100 (the engine's own counters can exceed it).
std::optional<double> lastProgressFraction(QStringView piece);

// Turns a non-zero exit into the failure the user will see: its kind comes from the engine's
// own words at the start of its lines, its sentence joins the engine's error lines (without
// control characters). `output` and `errors` are the whole decoded standard output and
// standard error of the run.
ArchiveFailure processFailure(int exitCode, const QString &output, const QString &errors);

// Engine output decoded as UTF-8, with malformed bytes replaced by U+FFFD instead of
// ending the run: 7-Zip prints legacy ZIP names as raw bytes, and those damaged names are
// exactly what the name repair needs to see.
QString decodeEngineOutput(const QByteArray &bytes);

// A run's program and arguments as one line for the log, arguments with blanks quoted and
// control characters removed. A password switch written as "-pSECRET" before the
// end-of-switches marker is masked: the engine itself never writes one (the password goes to
// standard input), but a caller of _run could.
QString commandLineForLog(const QString &program, const QStringList &arguments);

// The last few non-empty lines of a run's standard error, without control characters, joined
// with " / ": what a debug log keeps of a run.
QString errorTail(const QString &errors);

// The locale every engine runs under. "C.UTF-8" comes with the C library itself (Debian ships
// it in libc-bin), so it exists wherever the engines do, unlike any language's locale.
inline constexpr char kEngineLocale[] = "C.UTF-8";

// The environment an engine is started with: `parent` with every locale setting (LC_ALL,
// LANG, LANGUAGE, LC_*) replaced by kEngineLocale, and without the variables through which a
// user's shell would change what the engines do (bsdtar's TAR_READER_OPTIONS and
// TAR_WRITER_OPTIONS, zstd's ZSTD_CLEVEL and ZSTD_NBTHREADS). Everything else (PATH, HOME,
// TMPDIR, ...) is kept.
QProcessEnvironment engineEnvironment(const QProcessEnvironment &parent);

// Test hook: when set, called each time an engine run has ended well, just before its caller
// goes on. A cancel pressed from here lands between two runs of one operation.
std::function<void()> &afterRunTestHook();

} // namespace engine_runner
