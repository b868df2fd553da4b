#pragma once
// The benchmark's shared data: about 1 GiB in a few thousand files, a few folder levels deep,
// with deterministic pseudo-random content that compresses partly (like real documents mixed
// with media). Made once in the system's temporary folder and kept there, so repeated runs
// and repeated invocations of the benchmark measure the same bytes without remaking them.

#include <QString>
#include <QtGlobal>

namespace bench {

// splitmix64: small, fast and the same everywhere, so generated data sets are too.
struct Random {
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
};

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

struct BenchContext;

// Times `tessalune-cli extract ARCHIVE OUT --yes` against `7zz x` into a fresh empty folder
// for each run (flushed first), and removes the output after; the case's result.
int compareExtraction(const char *label, const BenchContext &context, const QString &archive);

} // namespace bench
