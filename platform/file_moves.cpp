#include "platform/file_moves.h"

#include <QtGlobal>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

#ifdef Q_OS_WIN

MoveOutcome lastOutcome(std::error_code &error)
{
    const DWORD code = ::GetLastError();
    error = std::error_code(int(code), std::system_category());
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return MoveOutcome::targetExists;
    if (code == ERROR_NOT_SAME_DEVICE)
        return MoveOutcome::otherVolume;
    return MoveOutcome::failed;
}

#else

MoveOutcome errnoOutcome(std::error_code &error)
{
    error = std::error_code(errno, std::generic_category());
    if (errno == EEXIST)
        return MoveOutcome::targetExists;
    if (errno == EXDEV)
        return MoveOutcome::otherVolume;
    return MoveOutcome::failed;
}

#endif

} // namespace

MoveOutcome moveWithoutReplacing(const fs::path &from, const fs::path &to, std::error_code &error)
{
    error.clear();
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name, and without
    // MOVEFILE_COPY_ALLOWED it refuses another volume instead of copying behind our back.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0))
        return MoveOutcome::moved;
    return lastOutcome(error);
#else
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return MoveOutcome::moved;
    // EINVAL: a file system without RENAME_NOREPLACE; ENOSYS: a kernel without renameat2.
    if (errno != EINVAL && errno != ENOSYS)
        return errnoOutcome(error);
#endif
    // A second name is only ever made where none is; then the first goes.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errnoOutcome(error);
    ::unlink(from.c_str());
    return MoveOutcome::moved;
#endif
}

MoveOutcome moveReplacing(const fs::path &from, const fs::path &to, std::error_code &error)
{
    error.clear();
#ifdef Q_OS_WIN
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return MoveOutcome::moved;
    return lastOutcome(error);
#else
    if (::rename(from.c_str(), to.c_str()) == 0)
        return MoveOutcome::moved;
    return errnoOutcome(error);
#endif
}

MoveOutcome copyWithoutReplacing(const fs::path &from, const fs::path &to, std::error_code &error)
{
    error.clear();
#ifdef Q_OS_WIN
    // CopyFileW keeps the modification time; with bFailIfExists it never replaces.
    if (::CopyFileW(from.c_str(), to.c_str(), TRUE))
        return MoveOutcome::moved;
    return lastOutcome(error);
#else
    // Without overwrite_existing the target is created exclusively.
    if (!fs::copy_file(from, to, fs::copy_options::none, error))
        return error == std::errc::file_exists ? MoveOutcome::targetExists : MoveOutcome::failed;
    const fs::file_time_type modified = fs::last_write_time(from, error);
    if (!error)
        fs::last_write_time(to, modified, error);
    if (error) {
        std::error_code ignored;
        fs::remove(to, ignored);
        return MoveOutcome::failed;
    }
    return MoveOutcome::moved;
#endif
}

bool isLinkOrReparsePoint(const fs::path &path)
{
#ifdef Q_OS_WIN
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
#endif
}

} // namespace platform
