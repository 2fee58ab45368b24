#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace corvane {

class WalletProvider;
class WalletSwitch;

/// Chooses which of seven well-known assets the home screen always tracks as spotlight items.
/// Keeps no state of its own: its switches follow wallet state's spotlight set.
class HomeAssetsSettingsScreen : public QWidget {
    Q_OBJECT
public:
    struct SpotlightItem {
        QString symbol;
        QString name;
    };
    static const QList<SpotlightItem>& spotlightItems();
    /// Bit i set when item i is in `symbols` (compared trimmed and upper-cased).
    static int spotlightMask(const QStringList& symbols);

    explicit HomeAssetsSettingsScreen(WalletProvider& wallet, QWidget* parent = nullptr);

    /// The switch of `symbol`, or null.
    WalletSwitch* switchFor(const QString& symbol) const;
    /// How often the switches were redrawn from wallet state.
    int redraws() const { return m_redraws; }

private:
    void follow();
    void showMask(int mask);
    QCoro::Task<void> setSpotlight(QString symbol, bool on);

    QPointer<WalletProvider> m_wallet;
    QList<WalletSwitch*> m_switches;
    int m_mask = -1;
    int m_redraws = 0;
};

} // namespace corvane
