/*
 * Gives each failure kind a fixed name and lists the kinds for code that must go through them all.
 * The switch and the list are both kept by hand beside the enum in the header, so a new kind has
 * to be added in all three places.
 */
#include "failures/archive_failure.h"

namespace tessalune {

QString failureKindName(ArchiveFailure::Kind kind)
{
    using Kind = ArchiveFailure::Kind;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a kind without a name.
    switch (kind) {
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::password:
        return QStringLiteral("password");
    case Kind::busy:
        return QStringLiteral("busy");
    case Kind::unsafe:
        return QStringLiteral("unsafe");
    case Kind::absent:
        return QStringLiteral("absent");
    case Kind::exists:
        return QStringLiteral("exists");
    case Kind::unsupported:
        return QStringLiteral("unsupported");
    case Kind::encryptedRar:
        return QStringLiteral("encryptedRar");
    case Kind::expansion:
        return QStringLiteral("expansion");
    case Kind::engine:
        return QStringLiteral("engine");
    case Kind::damaged:
        return QStringLiteral("damaged");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::missingVolume:
        return QStringLiteral("missingVolume");
    case Kind::unreadable:
        return QStringLiteral("unreadable");
    case Kind::notWritable:
        return QStringLiteral("notWritable");
    case Kind::stagingUnavailable:
        return QStringLiteral("stagingUnavailable");
    case Kind::engineNotStarted:
        return QStringLiteral("engineNotStarted");
    case Kind::noSpace:
        return QStringLiteral("noSpace");
    case Kind::unsupportedCompression:
        return QStringLiteral("unsupportedCompression");
    }
    // Only a value outside the enumerators gets here; it yields an empty name.
    return {};
}

const QList<ArchiveFailure::Kind> &failureKinds()
{
    using Kind = ArchiveFailure::Kind;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Nothing checks this list against the enum: a kind left out here still compiles.
    static const QList<Kind> kinds{
        Kind::cancelled,
        Kind::password,
        Kind::busy,
        Kind::unsafe,
        Kind::absent,
        Kind::exists,
        Kind::unsupported,
        Kind::encryptedRar,
        Kind::expansion,
        Kind::engine,
        Kind::damaged,
        Kind::failed,
        Kind::missingVolume,
        Kind::unreadable,
        Kind::notWritable,
        Kind::stagingUnavailable,
        Kind::engineNotStarted,
        Kind::noSpace,
        Kind::unsupportedCompression,
    };
    return kinds;
}

} // namespace tessalune
