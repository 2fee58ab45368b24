#pragma once

#include <QString>
#include <exception>

namespace corvane {

/// What the user was doing when a failure happened; chooses the wording of its message.
enum class UserFacingContext { send, import_, export_, preview, revoke, wallet, generic };

/// "UserFacingContext.send", … — the enumeration's text form.
QString toString(UserFacingContext context);

/// Turns any caught failure into one short English sentence for a snack bar or an inline
/// error. Never fails and never returns an empty text.
class UserFacingError {
public:
    static QString from(const std::exception& error, UserFacingContext context);
    static QString from(std::exception_ptr error, UserFacingContext context);
    /// For failures that arrive as text only (a node's error message, a callback's reason).
    static QString fromText(const QString& errorText, UserFacingContext context);
};

} // namespace corvane
