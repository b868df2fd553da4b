#include "engine/programs/libarchive_functions.h"

#include "engine/support/logging.h"
#include "failures/archive_failure.h"
#include "platform/loaded_library.h"

#include <atomic>
#include <mutex>

namespace tessalune::libarchive {

namespace {

#ifdef Q_OS_WIN

bool load(Functions &f)
{
#define TESSALUNE_LIBARCHIVE_LINKED(name) f.name = &::name;
    TESSALUNE_LIBARCHIVE_FUNCTIONS(TESSALUNE_LIBARCHIVE_LINKED)
#undef TESSALUNE_LIBARCHIVE_LINKED
    return true;
}

#else

template<typename Function>
bool resolve(const platform::LoadedLibrary &library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(library.symbol(name));
    return function != nullptr;
}

// Every function found, or none: nothing is called from a library that lacks one of them.
bool load(Functions &f)
{
    // The file name the build took from the library it found: its major version is part of it.
    const platform::LoadedLibrary library = platform::LoadedLibrary::open(
        {QStringLiteral(TESSALUNE_LIBARCHIVE_NAME), QStringLiteral("libarchive.so")});
    if (!library.isLoaded()) {
        qCWarning(engineLog).noquote() << "libarchive cannot be loaded:" << library.problem();
        return false;
    }
    bool complete = true;
#define TESSALUNE_LIBARCHIVE_RESOLVE(name) complete = complete && resolve(library, f.name, #name);
    TESSALUNE_LIBARCHIVE_FUNCTIONS(TESSALUNE_LIBARCHIVE_RESOLVE)
#undef TESSALUNE_LIBARCHIVE_RESOLVE
    if (!complete)
        qCWarning(engineLog) << "libarchive lacks a function this engine calls";
    return complete;
}

#endif

} // namespace

const Functions &functions()
{
    // Loaded from the event loop or the thread pool, whichever reads first; after that, one
    // flag to look at per call.
    static std::atomic<bool> complete{false};
    static Functions loaded;
    if (complete.load(std::memory_order_acquire))
        return loaded;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!complete.load(std::memory_order_relaxed)) {
        Functions found;
        if (!load(found))
            throw ArchiveFailure(ArchiveFailure::Kind::engine, QStringLiteral("The archive library cannot be loaded."));
        loaded = found;
        complete.store(true, std::memory_order_release);
    }
    return loaded;
}

} // namespace tessalune::libarchive
