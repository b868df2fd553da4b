// The integrity test of an archive, by the reader its route names. A compressed tar stream is
// tested twice: the outer stream, then the tar inside it.

#include "engine/integrity_test.h"

#include "engine/ar_reader.h"
#include "engine/programs/runner.h"
#include "engine/programs/seven_zip.h"
#include "engine/rar_library.h"
#include "engine/routes.h"
#include "engine/support/async.h"
#include "engine/tar_streams.h"
#include "engine/placement/temp_folders.h"

namespace tessalune {

QCoro::Task<QString> integrity::test(Runner &runner, QString path, std::optional<QString> password)
{
    const Runner::OperationScope scope(runner);
    const routes::Route route = co_await routes::decide(runner, path, QStringLiteral("auto"));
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
            co_return co_await rar_library::test(runner, first);
        case routes::Reader::legacyZip:
        case routes::Reader::sevenZip:
            break;
        }
    }
    const QStringList testArguments = seven_zip::testArguments(first);
    RunOptions testOptions;
    testOptions.password = password;
    const QString output = co_await runner._run(testArguments, std::move(testOptions));
    if (!route.tarStream)
        co_return output;

    // The outer test proves the compression stream; the tar inside it is tested on its own.
    // Named before the co_await (g++ 12, engine/support/async.h).
    const tar_streams::MaterializedTar tar = co_await tar_streams::_materializeTar(runner, first);
    const QStringList payloadArguments = seven_zip::testArguments(tar.tarFile);
    QCoro::Task<QString> work = runner._run(payloadArguments);
    const std::function<QCoro::Task<void>()> cleanUp = temp_folders::removal(tar.directory);
    co_return co_await async::withCleanUp(std::move(work), cleanUp);
}

} // namespace tessalune
