#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

/// One crash report. Every text in it has already passed the log redactor: the reporter
/// sends what it is given.
struct CrashReport {
    QString errorKind;                  ///< the failure's type name, or "String" for a message
    QString errorText;                  ///< redacted description
    std::optional<QString> stackTrace;  ///< redacted; absent when none was captured
    QString reason;                     ///< what the program was doing, when known
    bool fatal = false;
    bool operator==(const CrashReport&) const = default;
};

/// The back end's crash reporting. Behind the availability gate; nothing installs one outside
/// tests.
class BackendCrashReporter {
public:
    virtual ~BackendCrashReporter() = default;

    /// Switches collection on or off; throws when the reporter refuses.
    virtual QCoro::Task<void> setCollectionEnabled(bool enabled) = 0;
    /// Queues the report for sending and returns; a failure to send is not observed.
    virtual void record(const CrashReport& report) = 0;

    /// The installed facility, or null when none is installed.
    static std::shared_ptr<BackendCrashReporter> acquire();
    static void install(std::shared_ptr<BackendCrashReporter> reporter);
};

} // namespace corvane
