// browse100k: moving through the folders of a 100 000-entry archive in the window's browse
// page, and typing a search over it. The archive is listed by the engine as the window lists
// it; every folder is then entered and left again in a walk through the whole tree, each change
// timed through the browse state and the rows model together with the rows a view shows first.
// Unlike the comparison cases it has no raw command to set against: its last line is
// "browse100k worst_ms=X", the slowest folder change of all walks.

#include "app/archive_app_state.h"
#include "bench/bench_cases.h"
#include "bench/no_dialogs.h"
#include "bench/bench_zip.h"
#include "pages/browse_index.h"
#include "pages/browse_model.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tessalune;

namespace {

constexpr int entryCount = 100000;

// A project tree three levels deep (800 folders of 100 files), one flat folder of almost
// 20 000 files, and a few names in other scripts and with risks, 100 000 entries in all.
QList<QByteArray> treeNames()
{
    QList<QByteArray> names;
    names.reserve(entryCount);
    for (int i = 0; i < 80000; ++i) {
        names.append(QStringLiteral("Projects/p%1/m%2/file%3.txt")
                         .arg(i / 4000, 2, 10, QLatin1Char('0'))
                         .arg(i / 100 % 40, 2, 10, QLatin1Char('0'))
                         .arg(i, 6, 10, QLatin1Char('0'))
                         .toUtf8());
    }
    const QStringList special{
        QStringLiteral("Docs/Straße-Übersicht.txt"),
        QStringLiteral("Docs/報告書 2024.pdf"),
        QStringLiteral("Docs/Quarterly report.pdf.exe"),
        QStringLiteral("Docs/Σύνοψη.txt"),
        QStringLiteral("Docs/요약.txt"),
        QStringLiteral("Docs/สรุป.txt"),
        QStringLiteral("Tools/install.sh"),
        QStringLiteral("Tools/readme.md"),
        QStringLiteral("../outside.txt"),
        QStringLiteral("Readme.txt"),
    };
    for (const QString &name : special)
        names.append(name.toUtf8());
    for (int i = 0; names.size() < entryCount; ++i)
        names.append(QStringLiteral("Assets/image%1.png").arg(i, 5, 10, QLatin1Char('0')).toUtf8());
    return names;
}

// What a view asks for when it shows a screen of rows.
void fetchFirstScreen(BrowseModel &rows)
{
    const int shown = std::min(40, rows.rowCount());
    for (int row = 0; row < shown; ++row) {
        const QModelIndex index = rows.index(row);
        for (int role = BrowseModel::PathRole; role <= BrowseModel::RiskKeysRole; ++role)
            rows.data(index, role);
    }
}

// Rough heap size of a listing: the entries, their path and attribute texts.
std::size_t listingBytes(const ArchiveScan &scan)
{
    const auto text = [](const QString &s) { return s.isNull() ? 0 : std::size_t(16 + 2 * (s.capacity() + 1)); };
    std::size_t total = std::size_t(scan.entries.capacity()) * sizeof(ArchiveEntry);
    for (const ArchiveEntry &entry : scan.entries)
        total += text(entry.path);
    return total;
}

int run(const bench::BenchContext &context)
{
    // The root state keeps its preferences beside the data, never in the real home folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(context.workDirectory));
    const QList<QByteArray> names = treeNames();
    const QString archive = QDir(context.workDirectory).filePath(QStringLiteral("tree.zip"));
    if (!bench::writeStoredZip(archive, names, [](int i) { return QByteArray::number(i) + '\n'; })) {
        std::printf("browse100k: cannot write %s\n", qPrintable(archive));
        return 1;
    }

    bench::NoDialogs dialogs;
    ArchiveAppState state(&dialogs, context.binDirectory);
    BrowseState &browse = *state.browse();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(browse.openFlow(archive));
    const qint64 openMs = clock.elapsed();
    if (!browse.hasArchive()) {
        std::printf("browse100k: the archive did not open: %s\n", qPrintable(state.jobs()->bannerText()));
        return 1;
    }
    const ArchiveScan &scan = *browse.scan();
    std::printf("browse100k: %lld entries, opened in %lld ms (listing by the engine included)\n",
                static_cast<long long>(scan.entries.size()), static_cast<long long>(openMs));

    clock.restart();
    const browse::FolderIndex index(scan);
    const qint64 buildMs = clock.elapsed();
    const double indexMiB = double(index.bytes()) / 1048576.0;
    const double listingMiB = double(listingBytes(scan)) / 1048576.0;
    std::printf("browse100k index: %lld rows, built in %lld ms, %.1f MiB beside a listing of %.1f MiB (%.0f%%)\n",
                static_cast<long long>(index.rowCount()), static_cast<long long>(buildMs), indexMiB, listingMiB,
                100.0 * indexMiB / listingMiB);

    BrowseModel &rows = *browse.rows();
    QList<double> changes;
    int folders = 0;
    const auto timed = [&](const std::function<void()> &change) {
        QElapsedTimer step;
        step.start();
        change();
        fetchFirstScreen(rows);
        changes.append(double(step.nsecsElapsed()) / 1e6);
    };
    // Depth first: every folder row of a folder is entered, walked and left again.
    std::function<void()> walk = [&] {
        QStringList subfolders;
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (rows.data(rows.index(row), BrowseModel::IsFolderRole).toBool())
                subfolders.append(rows.pathAt(row));
        }
        for (const QString &folder : std::as_const(subfolders)) {
            ++folders;
            timed([&] { browse.activateRow(folder); });
            walk();
            timed([&] { browse.goBack(); });
        }
    };
    for (int round = 0; round < context.runs; ++round)
        walk();

    // Typing, one letter at a time, then clearing the field.
    QList<double> searches;
    int lastHits = 0;
    const QStringList typed{QStringLiteral("file01234"), QStringLiteral("STRASSE"), QStringLiteral("報告"),
                            QStringLiteral("image"), QStringLiteral("σύνοψη")};
    for (const QString &word : typed) {
        for (qsizetype length = 1; length <= word.size(); ++length) {
            QElapsedTimer step;
            step.start();
            browse.setSearch(word.left(length));
            fetchFirstScreen(rows);
            searches.append(double(step.nsecsElapsed()) / 1e6);
            lastHits = rows.rowCount();
        }
        std::printf("browse100k search \"%s\": %d matches\n", qPrintable(word), lastHits);
        QElapsedTimer step;
        step.start();
        browse.setSearch(QString());
        fetchFirstScreen(rows);
        searches.append(double(step.nsecsElapsed()) / 1e6);
    }
    std::printf("browse100k search: %lld keystrokes, median %.2f ms, worst %.2f ms\n",
                static_cast<long long>(searches.size()), bench::median(searches),
                *std::max_element(searches.begin(), searches.end()));

    std::printf("browse100k: %lld folder changes (%d folders, %d walks), median %.3f ms\n",
                static_cast<long long>(changes.size()), folders / std::max(1, context.runs), context.runs,
                bench::median(changes));
    std::printf("browse100k worst_ms=%.2f\n", *std::max_element(changes.begin(), changes.end()));
    return 0;
}

const bench::Registration registration{"browse100k", "folder changes and search in a 100 000-entry archive", &run};

} // namespace
