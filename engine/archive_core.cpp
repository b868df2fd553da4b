#include "engine/archive_core.h"

#include "platform/platform.h"

namespace tessalune {

ArchiveCore::ArchiveCore(QString applicationDirectory)
    : m_applicationDirectory(applicationDirectory.isEmpty() ? platform::applicationDirectory()
                                                            : std::move(applicationDirectory))
{
}

ArchiveCore::~ArchiveCore()
{
    cancel();
}

} // namespace tessalune
