#pragma once

#include <memory>
#include <optional>

namespace corvane {

/// Screen-capture protection held by a screen for as long as it lives: a screen keeps one as a
/// member. Constructing it registers with ScreenSecurityService without waiting; destroying it
/// releases the id, also when the registration has not completed yet (the id is released the
/// moment it arrives).
class SecureScreenStateMixin {
public:
    SecureScreenStateMixin();
    ~SecureScreenStateMixin();
    SecureScreenStateMixin(const SecureScreenStateMixin&) = delete;
    SecureScreenStateMixin& operator=(const SecureScreenStateMixin&) = delete;

    /// The id held, once the registration has completed.
    std::optional<int> contextId() const;

private:
    struct Hold {
        std::optional<int> id;
        bool disposed = false;
    };
    std::shared_ptr<Hold> m_hold;
};

} // namespace corvane
