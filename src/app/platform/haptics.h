#pragma once

#include <memory>

namespace corvane {

/// Haptic feedback. Desktops have none, so the default does nothing; the seam exists so that
/// screens can ask for it where a Part does, and tests can see that they did.
class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void lightImpact() {}
    virtual void mediumImpact() {}
    virtual void heavyImpact() {}
    virtual void selectionClick() {}
    /// The longer buzz that marks an error.
    virtual void vibrate() {}

    /// The installed implementation, or one that does nothing.
    static Haptics& instance();
    static void install(std::shared_ptr<Haptics> haptics);
};

} // namespace corvane
