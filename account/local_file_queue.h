#pragma once
// The one queue for the local files beside the preferences (the preferences, the recent
// archives): one thread, so reads and writes run in the order they were asked for and a later
// state never loses to an earlier one written last.

#include <QThreadPool>

namespace tessalune {

inline QThreadPool &localFileQueue()
{
    static QThreadPool *pool = [] {
        auto *queue = new QThreadPool;
        queue->setMaxThreadCount(1);
        return queue;
    }();
    return *pool;
}

} // namespace tessalune
