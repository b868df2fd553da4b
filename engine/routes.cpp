// The route of an archive: its first volume, whether a tar stream stands in front of it, and
// the reader that goes through it. See routes.h.

#include "engine/routes.h"

#include "engine/programs/libarchive.h"
#include "engine/programs/runner.h"
#include "engine/support/async.h"
#include "engine/support/logging.h"
#include "engine/volumes.h"
#include "engine/rules/formats.h"
#include "engine/programs/seven_zip.h"
#include "engine/support/test_hooks.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace tessalune {

namespace routes {

QString readerName(Reader reader)
{
    switch (reader) {
    case Reader::sevenZip:
        return QStringLiteral("sevenZip");
    case Reader::legacyZip:
        return QStringLiteral("legacyZip");
    case Reader::rarLibrary:
        return QStringLiteral("rarLibrary");
    case Reader::arCopy:
        return QStringLiteral("arCopy");
    case Reader::library:
        return QStringLiteral("library");
    }
    return QString();
}

} // namespace routes

namespace {

// The first bytes of the file; nothing when it cannot be read (the reader then says why).
QByteArray headOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(routes::kHeadLength);
}

// Whether the console at a path reads RAR, asked once per run and console.
QHash<QString, bool> &knownConsoles()
{
    static QHash<QString, bool> answers;
    return answers;
}

// The console as it is on disk: a new build at the same path has another size or time, and is
// asked again.
struct ConsoleStamp {
    QString path; // links resolved
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch
};

std::optional<ConsoleStamp> stampOf(const QString &binary)
{
    const QFileInfo info(binary);
    const QString path = info.canonicalFilePath();
    if (path.isEmpty())
        return std::nullopt;
    return ConsoleStamp{path, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// The answers of earlier runs, in the cache folder, one console a line: "1" or "0" (reads
// RAR), size, time, path, separated by tabs. Losing the file costs one question to the console.
QString answersFile()
{
    const QString root = platform::cacheRoot();
    if (root.isEmpty())
        return QString();
    return platform::joinPath(platform::joinPath(root, QStringLiteral("TESSALUNE Archive")), QStringLiteral("engines"));
}

QByteArray stampText(const ConsoleStamp &stamp)
{
    return QByteArray::number(stamp.size) + '\t' + QByteArray::number(stamp.modified) + '\t' + stamp.path.toUtf8();
}

std::optional<bool> rememberedAnswer(const QString &file, const ConsoleStamp &stamp)
{
    QFile answers(file);
    if (file.isEmpty() || !answers.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted = stampText(stamp);
    for (const QByteArray &line : answers.read(64 * 1024).split('\n')) {
        if (line.size() > 2 && line.at(1) == '\t' && line.mid(2) == wanted && (line.at(0) == '0' || line.at(0) == '1'))
            return line.at(0) == '1';
    }
    return std::nullopt;
}

// Keeps the answer for the next runs: this console's line replaced, the others kept. A cache
// that cannot be written only means asking again next time.
void rememberAnswer(const QString &file, const ConsoleStamp &stamp, bool readsRar)
{
    QByteArray text;
    QFile answers(file);
    if (answers.open(QIODevice::ReadOnly)) {
        const QByteArray tail = '\t' + stamp.path.toUtf8();
        for (const QByteArray &line : answers.read(64 * 1024).split('\n')) {
            if (!line.isEmpty() && !line.endsWith(tail))
                text += line + '\n';
        }
        answers.close();
    }
    text += (readsRar ? "1\t" : "0\t") + stampText(stamp) + '\n';
    const QString problem = platform::writeFileAtomically(file, text);
    if (!problem.isEmpty())
        qCDebug(engineLog) << "the engine answers are not kept:" << problem;
}

} // namespace

QCoro::Task<bool> routes::sevenZipLacksRar(Runner &runner)
{
#ifdef Q_OS_WIN
    // The 7-Zip that ships with the Windows build reads RAR itself.
    co_return false;
#else
    if (test_hooks::sevenZipReadsRar)
        co_return !test_hooks::sevenZipReadsRar();
    QString binary;
    try {
        binary = runner.binaryPath();
    } catch (const ArchiveFailure &) {
        co_return true; // no console at all: the library is the only reader there is
    }
    const auto known = knownConsoles().constFind(binary);
    if (known != knownConsoles().constEnd())
        co_return !known.value();

    // Asked once per console build, not once per run: the answer of an earlier run is kept in
    // the cache folder under the console's path, size and time.
    const std::optional<ConsoleStamp> stamp = stampOf(binary);
    const QString file = answersFile();
    if (stamp) {
        if (const std::optional<bool> remembered = rememberedAnswer(file, *stamp)) {
            knownConsoles().insert(binary, *remembered);
            co_return !*remembered;
        }
    }

    bool readsRar = false;
    bool answered = false;
    try {
        const QStringList arguments = seven_zip::informationArguments();
        const QString information = co_await runner._run(arguments);
        readsRar = seven_zip::readsRar(information);
        answered = true;
    } catch (const ArchiveFailure &failure) {
        if (failure.kind() == ArchiveFailure::Kind::cancelled || failure.kind() == ArchiveFailure::Kind::busy)
            throw;
        // A console that cannot describe itself is not trusted with RAR (and asked again next run).
    }
    qCDebug(engineLog) << "7-Zip reads RAR:" << readsRar;
    knownConsoles().insert(binary, readsRar);
    if (answered && stamp && !file.isEmpty())
        (co_await async::onPool(&rememberAnswer, file, *stamp, readsRar)).take();
    co_return !readsRar;
#endif
}

QCoro::Task<routes::Reader> routes::readerFor(Runner &runner, QString file, Listed listed)
{
    const QByteArray head = headOf(file);
    if (formats::hasArMarker(head))
        co_return routes::Reader::arCopy;
    if ((formats::isRarName(file) || formats::hasRarMarker(head)) && co_await sevenZipLacksRar(runner))
        co_return routes::Reader::rarLibrary;
    if (listed.byLibrary)
        co_return routes::Reader::library;
    if (listed.encoding != QLatin1String("auto") && formats::isZipFamily(file))
        co_return routes::Reader::legacyZip;
    co_return routes::Reader::sevenZip;
}

QCoro::Task<routes::Route> routes::decide(Runner &runner, QString path, Listed listed)
{
    routes::Route route;
    route.firstVolume = co_await volumes::_resolveFirstVolume(path);
    const QByteArray head = headOf(route.firstVolume);
    const formats::Stream stream = formats::streamMarker(head, route.firstVolume);
    if (stream != formats::Stream::none) {
        if (!formats::unpacksStream(stream))
            throw ArchiveFailure(ArchiveFailure::Kind::unsupportedCompression,
                                 QStringLiteral("Files compressed with compress (.Z) or lzip (.lz) cannot be opened."));
        // What the stream holds decides, not what the file is called: its first block is read
        // through the library. A stream the library cannot read is taken by its name, and the
        // engine then says what is wrong with it.
        const QString file = route.firstVolume;
        const qsizetype blockLength = formats::kTarBlockLength;
        const std::optional<QByteArray> payload = (co_await async::onPool(&libarchive::streamHead, file, blockLength))
                                                      .take();
        route.tarStream = payload ? formats::isTarHeader(*payload) : formats::isTarStream(file);
        route.singleStream = !route.tarStream;
    }
    if (route.tarStream)
        route.reader = listed.byLibrary ? routes::Reader::library : routes::Reader::sevenZip;
    else
        route.reader = co_await readerFor(runner, route.firstVolume, listed);
    qCDebug(engineLog).noquote() << "route" << routes::readerName(route.reader)
                                 << (route.tarStream      ? "(tar stream)"
                                     : route.singleStream ? "(single stream)"
                                                          : "");
    co_return route;
}

} // namespace tessalune
