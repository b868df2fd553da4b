#pragma once
// Pieces of the runner that are pure functions, kept apart so they can be exercised without
// starting a process. What is particular to one engine (its switches, its words, its
// progress) lives in that engine's unit: seven_zip.h, bsdtar.h, zstd.h.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tessalune::runner {

// Engine output decoded as UTF-8, with malformed bytes replaced by U+FFFD instead of
// ending the run: 7-Zip prints legacy ZIP names as raw bytes, and those damaged names are
// exactly what the name repair needs to see.
QString decodeEngineOutput(const QByteArray &bytes);

// The locale every engine runs under. "C.UTF-8" comes with the C library itself (Debian ships
// it in libc-bin), so it exists wherever the engines do, unlike any language's locale.
inline constexpr char kEngineLocale[] = "C.UTF-8";

// The environment an engine is started with: `parent` with every locale setting (LC_ALL,
// LANG, LANGUAGE, LC_*) replaced by kEngineLocale, and without the variables through which a
// user's shell would change what the engines do (each engine's unit names its own). Everything
// else (PATH, HOME, TMPDIR, ...) is kept.
QProcessEnvironment engineEnvironment(const QProcessEnvironment &parent);

// A run's program and arguments as one line for the log, arguments with blanks quoted and
// control characters removed. A password switch written as "-pSECRET" before the
// end-of-switches marker is masked: the engine itself never writes one (the password goes to
// standard input), but a caller of _run could.
QString commandLineForLog(const QString &program, const QStringList &arguments);

// The last few non-empty lines of a run's standard error, without control characters, joined
// with " / ": what a debug log keeps of a run.
QString errorTail(const QString &errors);

} // namespace tessalune::runner
