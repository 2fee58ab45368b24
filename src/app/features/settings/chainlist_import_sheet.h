#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QHBoxLayout;

namespace corvane {

class AdminConfigProvider;
class NetworksSettingsScreen;
class WalletProvider;
class WalletSwitch;

/// Imports an EVM network from the public chain list by chain id or chain-list link: the
/// endpoints are checked against the chain before the network reaches wallet state.
class ChainListImportSheet : public QWidget {
    Q_OBJECT
public:
    explicit ChainListImportSheet(NetworksSettingsScreen* screen, QWidget* parent = nullptr);

    /// "Import network".
    QCoro::Task<void> importNetwork();
    bool isImporting() const { return m_importing; }

private:
    bool validateField();
    void setImporting(bool importing);
    QCoro::Task<void> runImport(QString reference);

    QPointer<NetworksSettingsScreen> m_screen;
    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_admin;
    QLineEdit* m_edit = nullptr;
    QLabel* m_error = nullptr;
    WalletSwitch* m_switchAfter = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    bool m_importing = false;
};

} // namespace corvane
