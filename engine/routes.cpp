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

#include <QFile>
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

    bool readsRar = false;
    try {
        const QStringList arguments = seven_zip::informationArguments();
        const QString information = co_await runner._run(arguments);
        readsRar = seven_zip::readsRar(information);
    } catch (const ArchiveFailure &failure) {
        if (failure.kind() == ArchiveFailure::Kind::cancelled || failure.kind() == ArchiveFailure::Kind::busy)
            throw;
        // A console that cannot describe itself is not trusted with RAR.
    }
    qCDebug(engineLog) << "7-Zip reads RAR:" << readsRar;
    knownConsoles().insert(binary, readsRar);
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
