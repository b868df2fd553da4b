#pragma once
// The engine's coroutine helpers: file work on the thread pool, and work followed by its
// clean-up on every way out.
//
// The g++ 12 workaround, explained once, here. g++ 12 mishandles temporaries that live inside
// a co_await expression: a lambda converted to std::function (or any capturing closure) made
// there is destroyed twice, and a braced list of temporaries does not survive the suspension.
// So whatever a co_await expression needs is named first, in a local variable, and awaited
// by name:
//
//     const QStringList arguments = seven_zip::testArguments(path);    // not a braced list
//     const QString output = co_await _run(arguments, options);
//
// and pool work is a plain function with copied arguments (onPool below), never a capturing
// lambda. Code elsewhere that names a value only for this reason says "named before the
// co_await (g++ 12, engine/support/async.h)".

#include "engine/support/system_failures.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessalune::async {

// What a pool task hands back: its value, or the exception it ended with, rethrown by take() in
// the coroutine instead of QtConcurrent wrapping it as QUnhandledException. ArchiveFailure
// travels back unchanged. A system error (std::filesystem's included) that the work did not
// turn into a failure itself, knowing what it was working on, is turned into one here: no
// bare system error leaves the engine.
// The value is held shared: QFuture hands its result out as a copy, and a result may be a tree
// of thousands of paths that the window's thread would otherwise copy and free again.
template<typename Result>
struct PoolOutcome {
    std::shared_ptr<Result> value;
    std::exception_ptr error;
    Result take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template<>
struct PoolOutcome<void> {
    std::exception_ptr error;
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

// Runs `function(arguments...)` on the global thread pool; used as
// `(co_await onPool(&function, arguments...)).take()`. The arguments are copied into the task.
template<typename Function, typename... Arguments>
auto onPool(Function function, Arguments... arguments)
    -> QFuture<PoolOutcome<std::invoke_result_t<Function &, Arguments &...>>>
{
    using Result = std::invoke_result_t<Function &, Arguments &...>;
    return QtConcurrent::run([function, arguments...]() mutable {
        PoolOutcome<Result> outcome;
        try {
            if constexpr (std::is_void_v<Result>)
                std::invoke(function, arguments...);
            else
                outcome.value = std::make_shared<Result>(std::invoke(function, arguments...));
        } catch (const std::system_error &error) {
            outcome.error = std::make_exception_ptr(
                system_failures::failureOf(error, system_failures::Side::unspecified, u"File operation failed"));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

enum class CleanUp {
    always,       // whatever the work came to
    afterFailure, // only when the work failed: on success what it made is handed on
};

// Awaits `work`, then `cleanUp()` however the work ended (or only after a failure), then ends
// as the work did. A coroutine cannot await in a destructor or a catch block, so the outcome
// is held while the clean-up runs. When both fail, the work's failure is what the caller sees;
// the clean-up's own failure reaches the caller only after work that succeeded.
template<typename Result>
QCoro::Task<Result> withCleanUp(QCoro::Task<Result> work, std::function<QCoro::Task<void>()> cleanUp,
                                CleanUp when = CleanUp::always)
{
    std::exception_ptr failure;
    [[maybe_unused]] std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    try {
        if constexpr (std::is_void_v<Result>)
            co_await std::move(work);
        else
            value.emplace(co_await std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || when == CleanUp::always) {
        try {
            co_await cleanUp();
        } catch (...) {
            if (!failure)
                throw;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*value);
}

} // namespace tessalune::async
