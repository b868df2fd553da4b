#pragma once
// The account subsystem's error value: which problem ended an account request or a sync. The
// front ends show the problem's text from the account table (accountTextKey) in the current
// language, never a message from the service.

#include <QString>

#include <exception>

namespace tessalune {

class AccountFailure : public std::exception {
public:
    enum class Problem {
        unavailable,     // the service cannot be reached, or its answer is unusable
        expired,         // no session, or the service no longer accepts it
        credentials,     // the name or the password is wrong
        codeInvalid,     // the one-time code or its challenge is wrong or out of date
        rateLimited,     // the service asks to wait before the next attempt
        storage,         // the device's secret store failed
        syncUnavailable, // the sync service refused or cannot be reached
        syncInvalid,     // the preferences to sync are outside the allowed values
    };

    explicit AccountFailure(Problem problem) : m_problem(problem) {}

    Problem problem() const { return m_problem; }
    const char *what() const noexcept override;

private:
    Problem m_problem;
};

// The account table's key for the problem ("accountUnavailable", "syncInvalid", ...).
QString accountTextKey(AccountFailure::Problem problem);

} // namespace tessalune
