#pragma once
// The short texts the user sees for a failure, one per kind, in the eight languages. The
// engine's sentences are aimed at logs and the command line; the window (and the command line
// with --lang) shows one of these instead.

#include "failures/archive_failure.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace tessalune {

// The text for `failure` in the language `code` ("zh", "zh_Hant", "en", "ja", "ko", "fr", "th",
// "de"; English for any other code), chosen by its kind alone. A missing volume's text is
// followed by the volume's name as the engine gave it. A cancel has no failure text (nullopt):
// it is the user's own doing, and the front ends show their calm "cancelled" text instead.
std::optional<QString> failureText(QStringView code, const ArchiveFailure &failure);

} // namespace tessalune
