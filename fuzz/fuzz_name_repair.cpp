// The ZIP name repair's reading of the system tar's name listings and its scoring of them. The
// names are the archive's, converted under each candidate code page; the input holds several
// such listings separated by NUL bytes, as the repair collects one per candidate.

#include "engine/programs/bsdtar.h"
#include "engine/rules/name_encodings.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace tessalune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<encodings::NameCandidate> candidates;
    for (const QByteArray &listing : input.split('\0')) {
        const QStringList names = bsdtar::listedNames(QString::fromUtf8(listing));
        for (const QString &name : names) {
            (void)encodings::looksDamaged(name);
            if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
                std::abort();
        }
        candidates.append({QStringLiteral("candidate"), names});
    }
    const std::optional<qsizetype> best = encodings::bestCandidate(candidates);
    if (!best || *best < 0 || *best >= candidates.size())
        std::abort();
    return 0;
}
