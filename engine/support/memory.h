#pragma once
// Large buffers of the listing (the engine's output, the entry list) are touched once, page
// by page. Asking for transparent huge pages turns thousands of page faults into a few dozen,
// which matters where faults are expensive (virtual machines). Only advice: where the
// system ignores it, nothing changes.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tessalune::memory {

inline void adviseHugePages(const void *data, std::size_t bytes)
{
#ifdef Q_OS_LINUX
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    if (bytes < 2 * hugePage)
        return;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace tessalune::memory
