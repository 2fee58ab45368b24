#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <optional>

namespace corvane {

/// Start-up diagnostics, reported only through telemetry: a slow first frame
/// (`startupSlow`) and outside-service settings that are not configured
/// (`startupValidationWarning`). Static state only; everything runs on the UI loop.
class StartupValidator {
public:
    /// Slower than this from launch to first frame is a slow start; exactly this is not.
    static constexpr qint64 slowStartThresholdMs = 3000;

    /// The program's entry stores the launch instant (ms since the epoch) as its first step.
    static void setLaunchInstant(qint64 msSinceEpoch);
    static std::optional<qint64> launchInstant();

    /// Called from the first post-frame callback. Acts once per process, and only when a
    /// launch instant is stored: sends `startupSlow` with `duration_ms` when more than
    /// `slowStartThresholdMs` passed since launch.
    static void reportFirstFrameRendered();

    /// Checks the six outside-service settings (REMOTE_CONFIG_URL, REOWN_PROJECT_ID,
    /// ETHERSCAN_API_KEY, ZEROX_API_KEY as warnings; MORALIS_API_KEY, MOONPAY_API_KEY as infos)
    /// and, when any is missing, sends `startupValidationWarning` with `missing_warnings` and
    /// `missing_infos` (names joined by ",", each only when not empty) and `build_mode`
    /// "release". An unreadable key store counts as missing keys. Never throws; may run again.
    static QCoro::Task<void> run();

    /// Test hook: forgets the launch instant and the first-frame report.
    static void resetForTesting();
};

} // namespace corvane
