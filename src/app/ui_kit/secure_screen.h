#pragma once

#include "core/security/secure_screen_state_mixin.h"

#include <QWidget>

namespace corvane {

/// Shows `child` unchanged and holds screen-capture protection while it exists, for screens
/// without a state of their own to hold a SecureScreenStateMixin.
class SecureScreen : public QWidget {
    Q_OBJECT
public:
    /// `enabled` is kept for its callers' sake; protection is requested whatever its value.
    explicit SecureScreen(QWidget* child, bool enabled = true, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    bool enabled() const { return m_enabled; }

private:
    QWidget* m_child;
    bool m_enabled;
    SecureScreenStateMixin m_secure;
};

} // namespace corvane
