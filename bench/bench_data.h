#pragma once
// The benchmark's shared data: about 1 GiB in a few thousand files, a few folder levels deep,
// with deterministic pseudo-random content that compresses partly (like real documents mixed
// with media). Made once in the system's temporary folder and kept there, so repeated runs
// and repeated invocations of the benchmark measure the same bytes without remaking them.

#include <QString>

namespace bench {

struct DataSet {
    QString root; // the folder that holds "data" (and the cached archives)
    QString tree; // root + "/data": the folder itself
    int files = 0;
    qint64 bytes = 0;
};

// Makes the tree on first use (a "complete" marker tells a finished tree from a cut-off one).
DataSet benchmarkData();

// A ZIP of the tree, made with 7-Zip at its default level on first use and kept beside it.
// The archive holds the single top folder "data".
QString benchmarkZip(const DataSet &data, const QString &sevenZip);

} // namespace bench
