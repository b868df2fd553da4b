#pragma once
// The reading of preferences.json's bytes, apart from the file and the thread pool, so that it
// can be tried on any bytes (tests, fuzzing). Internal to the preferences store.

#include "account/archive_preferences.h"

#include <QByteArray>

namespace tessalune {

namespace preferences_document {

// What the bytes of preferences.json came to.
struct ReadOutcome {
    enum Kind {
        Valid,           // `values` and `syncEnabled` hold the file's content
        FileSystemError, // missing, unreadable, a folder, not UTF-8: ignored
        Invalid,         // readable text that is not a valid preferences document
    };
    Kind kind = FileSystemError;
    PreferenceValues values;
    bool syncEnabled = false;
};

// Never throws: bytes that are not strict UTF-8 read as FileSystemError (ignored), anything
// else that is not a valid document as Invalid.
ReadOutcome read(const QByteArray &bytes);

} // namespace preferences_document

} // namespace tessalune
