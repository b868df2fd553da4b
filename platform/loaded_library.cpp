/*
 * Tries library names in order, keeps the handle of the first that loads and looks up exported
 * symbols through it.
 */
#include "platform/loaded_library.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

LoadedLibrary LoadedLibrary::open(const QStringList &candidates)
{
    // An empty candidate list returns this as it is: not loaded and with no message.
    LoadedLibrary library;
    for (const QString &candidate : candidates) {
#ifdef Q_OS_WIN
        library.m_handle = reinterpret_cast<void *>(::LoadLibraryW(reinterpret_cast<LPCWSTR>(candidate.utf16())));
        if (!library.m_handle)
            library.m_problem = candidate + QStringLiteral(": error ") + QString::number(::GetLastError());
#else
        // RTLD_NOW resolves undefined functions during the load, so a missing one fails here and
        // the next candidate gets its turn.
        library.m_handle = ::dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library.m_handle) {
            const char *message = ::dlerror();
            // Each failure overwrites the one before, so the last candidate's message remains.
            library.m_problem = message ? QString::fromLocal8Bit(message) : candidate;
        }
#endif
        if (library.m_handle) {
            library.m_problem.clear();
            break;
        }
    }
    return library;
}

void *LoadedLibrary::symbol(const char *name) const
{
    if (!m_handle)
        return nullptr;
#ifdef Q_OS_WIN
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
#else
    return ::dlsym(m_handle, name);
#endif
}

} // namespace platform
