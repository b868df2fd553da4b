#pragma once
// What the extraction helpers of the engine tests take as the selection: nothing (the whole
// archive), one path, or a list of paths.

#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

struct ChosenPaths {
    QStringList paths;
    ChosenPaths() = default;
    ChosenPaths(std::nullopt_t) {}
    ChosenPaths(const QString &path) : paths{path} {}
    ChosenPaths(QStringList list) : paths(std::move(list)) {}
};

} // namespace testsupport
