#pragma once
// The integrity test of an archive: every entry read to its end.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tessalune {

class Runner;

namespace integrity {

// Completes with the engine's own report ("Everything is Ok" where it has none); throws the
// failure of the first entry that cannot be read.
QCoro::Task<QString> test(Runner &runner, QString path, std::optional<QString> password);

} // namespace integrity

} // namespace tessalune
