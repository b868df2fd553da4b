// The integrity test of an archive, by the reader its route names. A compressed tar stream is
// tested twice: the outer stream, then the tar inside it. Where 7-Zip cannot read a file and
// libarchive can, the library's test stands.

#include "engine/integrity_test.h"

#include "engine/ar_reader.h"
#include "engine/programs/runner.h"
#include "engine/programs/seven_zip.h"
#include "engine/library_reader.h"
#include "engine/routes.h"
#include "engine/support/async.h"
#include "engine/tar_streams.h"
#include "engine/placement/temp_folders.h"

#include <exception>

namespace tessalune {

namespace {

// 7-Zip's test of one file; where 7-Zip cannot read it, libarchive's test when the library reads
// it. Otherwise 7-Zip's failure stands.
QCoro::Task<QString> testFile(Runner &runner, QString file, std::optional<QString> password)
{
    std::exception_ptr failure;
    QString output;
    try {
        const QStringList arguments = seven_zip::testArguments(file);
        RunOptions options;
        options.password = password;
        output = co_await runner._run(arguments, std::move(options));
    } catch (const ArchiveFailure &sevenZipFailure) {
        if (!library_reader::mayReadWhereSevenZipFailed(sevenZipFailure.kind()))
            throw;
        failure = std::current_exception();
    }
    if (!failure)
        co_return output;
    bool passed = false;
    try {
        co_await library_reader::test(runner, file, library_reader::Formats::any);
        passed = true;
    } catch (const ArchiveFailure &libraryFailure) {
        if (libraryFailure.kind() == ArchiveFailure::Kind::cancelled
            || libraryFailure.kind() == ArchiveFailure::Kind::busy)
            throw;
    }
    if (!passed)
        std::rethrow_exception(failure);
    co_return QStringLiteral("Everything is Ok");
}

} // namespace

QCoro::Task<QString> integrity::test(Runner &runner, QString path, std::optional<QString> password)
{
    const Runner::OperationScope scope(runner);
    const routes::Listed listed;
    const routes::Route route = co_await routes::decide(runner, path, listed);
    const QString &first = route.firstVolume;
    if (!route.tarStream) {
        switch (route.reader) {
        case routes::Reader::arCopy: {
            // Our own walk reads every header against the file's size; a damaged one fails it.
            const std::optional<ArchiveScan> scan = co_await ar_reader::_inspectAr(first);
            if (scan)
                co_return QStringLiteral("Everything is Ok");
            break; // the file changed since its marker was read: 7-Zip says what it is now
        }
        case routes::Reader::rarLibrary:
            co_return co_await library_reader::test(runner, first);
        case routes::Reader::legacyZip:
        case routes::Reader::sevenZip:
        case routes::Reader::library:
            break;
        }
    }
    const QString output = co_await testFile(runner, first, password);
    if (!route.tarStream)
        co_return output;

    // The outer test proves the compression stream; the tar inside it is tested on its own.
    // Named before the co_await (g++ 12, engine/support/async.h).
    const tar_streams::MaterializedTar tar = co_await tar_streams::_materializeTar(runner, first);
    QCoro::Task<QString> work = testFile(runner, tar.tarFile, std::nullopt);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(tar.directory);
    co_return co_await async::withCleanUp(std::move(work), cleanUp);
}

} // namespace tessalune
