#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvane {

class IconButton;
class WalletProvider;

/// The wallet's EVM accounts: switch, rename and add them and copy the active address. Keeps
/// no state of its own; it redraws from wallet state whenever that changes. Its opener wraps
/// it in screen-capture protection.
class WalletsSettingsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelMaxLength = 32;

    explicit WalletsSettingsScreen(WalletProvider& wallet, QWidget* parent = nullptr);

    /// Copies the active address through the self-clearing clipboard.
    QCoro::Task<void> copyActiveAddress();
    /// Asks for the account's new label and stores what comes back untrimmed (wallet state
    /// trims it; a blank one removes the label).
    QCoro::Task<void> showRenameDialog(int index);

    /// "0x12345678...abcdef": the first 8 and the last 6 characters.
    static QString shortAddress(const QString& address);

private:
    void rebuild();

    QPointer<WalletProvider> m_wallet;
    QWidget* m_volatileCard = nullptr;
    QLabel* m_address = nullptr;
    IconButton* m_copy = nullptr;
    QVBoxLayout* m_accounts = nullptr;
    bool m_queued = false;
    bool m_renaming = false;
};

} // namespace corvane
