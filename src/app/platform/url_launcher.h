#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>
#include <memory>

namespace corvane {

/// Opens a URL in the system's default external application. Nothing is opened inside the
/// program.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    /// True when the system accepted the URL.
    virtual QCoro::Task<bool> launch(QUrl url) = 0;

    static UrlLauncher& instance();
    static void install(std::shared_ptr<UrlLauncher> launcher);
    static bool isInstalled();
};

} // namespace corvane
