/*
 * Turns an account problem into one fixed key, which serves both as the exception's what() and as
 * the key into the account text table.
 */
#include "failures/account_failure.h"

namespace tessalune {

namespace {

// The keys double as what() for logs: plain ASCII that names no user data.
const char *keyOf(AccountFailure::Problem problem)
{
    using Problem = AccountFailure::Problem;
    switch (problem) {
    case Problem::unavailable:
        return "accountUnavailable";
    case Problem::expired:
        return "accountExpired";
    case Problem::credentials:
        return "accountCredentials";
    case Problem::codeInvalid:
        return "accountCodeInvalid";
    case Problem::rateLimited:
        return "accountRateLimited";
    case Problem::storage:
        return "accountStorage";
    case Problem::syncUnavailable:
        return "syncUnavailable";
    case Problem::syncInvalid:
        return "syncInvalid";
    }
    // Reached only by a value outside the enumerators, which is then reported as an unavailable
    // service.
    return "accountUnavailable";
}

} // namespace

const char *AccountFailure::what() const noexcept
{
    // The key is a string literal, so the pointer stays valid after the exception is gone.
    return keyOf(m_problem);
}

QString accountTextKey(AccountFailure::Problem problem)
{
    return QString::fromLatin1(keyOf(problem));
}

} // namespace tessalune
