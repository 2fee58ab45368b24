#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <stdexcept>

namespace corvane {

/// App's end of the method channel "corvane/screen_security" to the host program. A narrow
/// seam until the engine's method channel takes this place: an installed channel forwards
/// `invokeMethod` to the host; without one every call fails as a channel with no handler on
/// the host side does (the Linux host has none: X11 and Wayland offer no capture protection).
class ScreenSecurityChannel {
public:
    static constexpr const char* channelName = "corvane/screen_security";

    /// The host has no handler for the method.
    class MissingHandler : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~ScreenSecurityChannel() = default;

    /// Calls `method` with `arguments` and completes when the host accepted it; throws when
    /// the call could not be made, found no handler or the host answered with an error.
    virtual QCoro::Task<void> invokeMethod(QString method, QVariantMap arguments) = 0;

    /// The installed channel, or one without a handler.
    static ScreenSecurityChannel& instance();
    /// Installs `channel` (null: back to the one without a handler).
    static void install(std::shared_ptr<ScreenSecurityChannel> channel);
};

} // namespace corvane
