#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class IpfsFallbackImage;

/// Who the application is: the operator's name, logo and tagline, the version, the security
/// model, and links to the website, support, safety basics, the licences and the community.
/// Rebuilt whenever the admin configuration changes.
class AboutSettingsScreen : public QWidget {
    Q_OBJECT
public:
    /// What the identity card copies.
    static const QString kVersionText;
    /// The name of the system the program runs on: "Linux" here.
    static QString platformName();

    explicit AboutSettingsScreen(AdminConfigProvider& adminConfig, QWidget* parent = nullptr);

    /// The operator's logo view, or null while the built-in image is shown.
    IpfsFallbackImage* networkLogo() const;
    int buildCount() const { return m_builds; }

    /// Opens an outside page in the system's browser, or says it cannot.
    QCoro::Task<void> openUrl(QString url);
    QCoro::Task<void> copyVersion();

private:
    void rebuildContent();

    QPointer<AdminConfigProvider> m_adminConfig;
    QVBoxLayout* m_holder = nullptr;
    QPointer<QWidget> m_content;
    int m_builds = 0;
};

} // namespace corvane
