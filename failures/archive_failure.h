#pragma once
// The engine's one error value: what went wrong, decided where it is raised, and an English
// sentence for logs and the command line. The front ends pick their text by the kind alone
// (failures/failure_texts.h): the sentence may carry engine output, entry names and paths, and
// a name must never change the text.
//
// A library of its own (QtCore only), so that the texts, the account and the front ends can
// name failures without linking the engine.

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>

namespace tessalune {

class ArchiveFailure : public std::exception {
public:
    enum class Kind {
        cancelled,
        password,
        busy,
        unsafe,
        absent,
        exists,
        unsupported,
        encryptedRar, // the data or names of a RAR are encrypted, which this build cannot read
        expansion,
        engine, // the bundled 7-Zip or zstd is missing beside the executable
        damaged,
        failed,
        missingVolume,      // the sentence is "Missing volume: " and the volume's name
        unreadable,         // the archive file cannot be opened or read
        notWritable,        // the destination refuses new folders or files (no permission, read-only)
        stagingUnavailable, // the staging folder or a temporary folder cannot be made
        engineNotStarted,   // a program is not on the search path, or the system would not start it
        noSpace,            // the disk (or the user's quota) is full, or would be
        // compressed with compress (.Z) or lzip (.lz), which no engine here unpacks
        unsupportedCompression,
    };

    // Every failure names its kind where it is raised: there is no kind to fall back on.
    ArchiveFailure(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
};

// "cancelled", "missingVolume", ... (the kind's own name), for logs and tests.
QString failureKindName(ArchiveFailure::Kind kind);

// Every kind, in declaration order.
const QList<ArchiveFailure::Kind> &failureKinds();

} // namespace tessalune
