#pragma once
// Runs an engine coroutine to its end inside a test and reports how it ended.
// QCoro::waitFor alone never returns when the awaited task throws, so the task is awaited
// inside a wrapper that turns every ending into a value.

#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>

namespace testsupport {

template<typename T>
struct TaskOutcome {
    std::optional<T> value;         // set when the task completed
    std::optional<QString> failure; // ArchiveFailure message
    std::optional<tessalune::ArchiveFailure::Kind> failureKind;
    std::optional<QString> error; // any other exception's what()
    bool completed() const { return value.has_value(); }
};

template<>
struct TaskOutcome<void> {
    bool done = false;
    std::optional<QString> failure;
    std::optional<tessalune::ArchiveFailure::Kind> failureKind;
    std::optional<QString> error;
    bool completed() const { return done; }
};

template<typename T>
QCoro::Task<TaskOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.done = true;
        } else {
            outcome.value = co_await std::move(task);
        }
    } catch (const tessalune::ArchiveFailure &failure) {
        outcome.failure = failure.message();
        outcome.failureKind = failure.kind();
    } catch (const std::exception &other) {
        outcome.error = QString::fromUtf8(other.what());
    }
    co_return outcome;
}

// Blocks the test (in a nested event loop) until the task has ended.
template<typename T>
TaskOutcome<T> settle(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome(std::move(task)));
}

// Runs a task to its end like settle(), then throws again whatever the task threw, with its
// type intact (an AccountFailure stays an AccountFailure), for tests that check the type.
namespace detail {
struct Ending {
    std::exception_ptr error; // inside a struct: QCoro keeps its own exception_ptr beside the value
};
inline QCoro::Task<Ending> captureError(QCoro::Task<void> task)
{
    Ending ending;
    try {
        co_await std::move(task);
    } catch (...) {
        ending.error = std::current_exception();
    }
    co_return ending;
}
} // namespace detail

inline void finish(QCoro::Task<void> task)
{
    if (const std::exception_ptr error = QCoro::waitFor(detail::captureError(std::move(task))).error)
        std::rethrow_exception(error);
}

} // namespace testsupport
