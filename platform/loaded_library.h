#pragma once
// Shared libraries loaded when a run first needs them instead of at start-up: a run that never
// needs one does not pay for loading it and everything it links. A library once loaded stays
// loaded until the process ends.

#include <QString>
#include <QStringList>

namespace platform {

class LoadedLibrary {
public:
    // The first of `candidates` (file names the system's loader searches for, or paths) that
    // loads; one that is not loaded when none does, with the loader's message as problem().
    static LoadedLibrary open(const QStringList &candidates);

    bool isLoaded() const { return m_handle != nullptr; }
    // The address of the exported `name`; null when the library has none or is not loaded.
    void *symbol(const char *name) const;
    QString problem() const { return m_problem; }

private:
    void *m_handle = nullptr;
    QString m_problem;
};

} // namespace platform
