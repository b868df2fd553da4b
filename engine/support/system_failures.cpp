/*
 * Classifies an operating system error by its code and by the side being worked on, and words it
 * as a one-sentence ArchiveFailure. The failureOf overloads, failWithErrno and makePrivateFolder
 * all get their kind from kindOf, so a change there reaches each of them. Message text from the
 * system and paths both pass through withoutControlCharacters before they enter a sentence.
 */
#include "engine/support/system_failures.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <iterator>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace tessalune::system_failures {

namespace fs = std::filesystem;
using Kind = ArchiveFailure::Kind;

namespace {

// Paths up to this many characters are shown whole.
constexpr qsizetype kShownPathLength = 240;

bool isOneOf(const std::error_code &code, std::initializer_list<std::errc> values)
{
    for (const std::errc value : values) {
        if (code == value)
            return true;
    }
    return false;
}

fs::path pathOf(const QString &text)
{
#ifdef Q_OS_WIN
    return fs::path(text.toStdWString());
#else
    return fs::path(QFile::encodeName(text).toStdString());
#endif
}

QString reasonOf(const std::error_code &code)
{
    return withoutControlCharacters(QString::fromLocal8Bit(code.message()));
}

} // namespace

ArchiveFailure::Kind kindOf(const std::error_code &code, Side side)
{
#ifdef EDQUOT
    // std::errc has no value for an exceeded quota, so the errno value is compared directly where
    // the platform defines it.
    const bool overQuota = code == std::error_code(EDQUOT, std::generic_category());
#else
    const bool overQuota = false;
#endif
    if (code == std::errc::no_space_on_device || overQuota)
        return Kind::noSpace;
    if (isOneOf(code,
                {std::errc::permission_denied, std::errc::operation_not_permitted, std::errc::read_only_file_system})) {
        switch (side) {
        case Side::archive:
            return Kind::unreadable;
        case Side::destination:
            return Kind::notWritable;
        case Side::temporary:
            return Kind::stagingUnavailable;
        // Without a known side a refusal cannot be placed, so it leaves the switch and ends as
        // failed.
        case Side::unspecified:
            break;
        }
    }
    return Kind::failed;
}

QString shownPath(const fs::path &path)
{
#ifdef Q_OS_WIN
    const QString text = QString::fromStdWString(path.native());
#else
    const QString text = QString::fromUtf8(path.native().data(), qsizetype(path.native().size()));
#endif
    const QString clean = withoutControlCharacters(text);
    if (clean.size() <= kShownPathLength)
        return clean;
    // The head gets 80 characters and the tail 160, so the file name at the end is likelier to
    // survive; with the ellipsis a shortened path has 241.
    constexpr qsizetype kHead = kShownPathLength / 3;
    const qsizetype tail = kShownPathLength - kHead;
    return clean.left(kHead) + QStringLiteral("…") + clean.right(tail);
}

ArchiveFailure failureOf(const std::error_code &code, Side side, QStringView doing, const fs::path &path)
{
    QString sentence = doing.toString() + QStringLiteral(": ") + reasonOf(code);
    if (!path.empty())
        sentence += QStringLiteral(" (") + shownPath(path) + QLatin1Char(')');
    sentence += QLatin1Char('.');
    return ArchiveFailure(kindOf(code, side), sentence);
}

ArchiveFailure failureOf(const std::system_error &error, Side side, QStringView doing)
{
    // Only the first path is reported; for an operation on two paths, such as a rename, the second
    // is not in the message.
    if (const auto *fileError = dynamic_cast<const fs::filesystem_error *>(&error))
        return failureOf(error.code(), side, doing, fileError->path1());
    return failureOf(error.code(), side, doing);
}

void failWithErrno(Side side, QStringView doing, const fs::path &path)
{
    // errno must still be that of the failed call, so call this before anything else that could
    // overwrite it.
    throw failureOf(std::error_code(errno, std::generic_category()), side, doing, path);
}

QString makePrivateFolder(const QString &parent, const QString &prefix, Side side)
{
    static constexpr char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The array ends with a null character, which is left out: 62 letters, indexes 0 to 61.
    constexpr int kLetterCount = int(std::size(kLetters)) - 1;
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QChar(kLetters[QRandomGenerator::system()->bounded(kLetterCount)]);
        const QString folder = QDir(parent).filePath(name);
#ifdef Q_OS_UNIX
        // mkdir fails if the name exists, so success means the folder is new, and it has mode 0700
        // from the start.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
            return folder;
        error = std::error_code(errno, std::generic_category());
#else
        if (fs::create_directory(pathOf(folder), error))
            return folder;
        // create_directory returns false without an error for an existing folder; setting
        // file_exists makes that a collision like any other.
        if (!error)
            error = std::make_error_code(std::errc::file_exists);
#endif
        // Only a taken name is worth another try. After 100 collisions file_exists remains, which
        // kindOf calls failed and the code below turns into stagingUnavailable.
        if (error != std::errc::file_exists)
            break;
    }
    const ArchiveFailure failure = failureOf(error, side, u"Cannot create a private folder", pathOf(parent));
    if (failure.kind() == Kind::failed)
        throw ArchiveFailure(Kind::stagingUnavailable, failure.message());
    throw failure;
}

} // namespace tessalune::system_failures
