#pragma once

#include <QWidget>
#include <functional>

namespace corvane {

class FilledButton;
class StyledLabel;

/// What the window shows instead of the splash screen while the operator has the service in
/// maintenance: the wrench, "Under Maintenance", the operator's message (or the default one)
/// and "Try again", which is always enabled. Holds no state; the start-up gate builds a new
/// one for each configuration.
class MaintenanceScreen : public QWidget {
    Q_OBJECT
public:
    static const QString defaultMessage;

    MaintenanceScreen(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

    StyledLabel* messageLabel() const { return m_message; }
    FilledButton* retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyledLabel* m_message;
    FilledButton* m_retry;
};

/// The content of the forced-update dialog: "Update Required", the two versions and
/// "Update Now". The dialog cannot be dismissed; with no update location in this program the
/// button does nothing and the dialog stays.
QWidget* buildForceUpdateDialog(const QString& installedVersion, const QString& minimumVersion);

class Overlay;
class OverlayHost;

/// Shows the forced-update dialog above everything `host` shows; neither a tap outside it nor
/// Escape closes it.
Overlay* showForceUpdateDialog(OverlayHost& host, const QString& installedVersion, const QString& minimumVersion);

/// The text of the forced-update dialog.
QString forceUpdateMessage(const QString& installedVersion, const QString& minimumVersion);

} // namespace corvane
