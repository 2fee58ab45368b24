#pragma once

#include "core/multichain/chain_adapter_registry.h"
#include "core/multichain/chain_family.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

class QComboBox;
class QProgressBar;
class QHBoxLayout;

namespace corvane {

class ActivityGlyphView;
class ChainBadge;
class FilledButton;
class QrCodeView;
class ReceiveChip;
class ReceiveStatusChip;
class SecureScreenStateMixin;
class StyledLabel;
class VaultService;
class WalletActionButtonShell;
class WalletPageRoute;
class WalletProvider;
class WalletScrollArea;

/// The wallet's own receiving address of one chain family as text and QR code, with copy,
/// share, a format check and a warning about what may be sent to it. The EVM address comes from
/// wallet state; the other families' are derived from the vault's keys or the recovery phrase
/// each time the addresses load, and a family that gives none shows "No address available"
/// without hiding the others.
class ReceiveScreen : public QWidget {
    Q_OBJECT
public:
    static const QString kNativeTokenKey;

    struct NetworkOption {
        QString id;
        QString symbol;
        QString name;
        QString familyWarning;
    };
    /// Bitcoin, Ethereum, Solana, Sui, Tron, in this order.
    static const QList<NetworkOption>& networkOptions();
    static ChainFamily familyOfOption(const QString& id);
    /// The text the QR code carries: the address, trimmed.
    static QString buildQrPayload(const QString& address);
    /// The address a QR payload names: a plain text itself; of a URI its path, else its
    /// "address" parameter, else the whole text. Empty for blank text.
    static QString extractAddressFromQrPayload(const QString& payload);
    /// "--" without an address; an address over 25 characters as its first 6 and last 4
    /// characters around "…".
    static QString shortAddress(const QString& address);
    /// The side of the full-screen QR code in a window of `window`: the shorter side of the
    /// room inside 32-point margins, less 96, within 160..320.
    static int fullScreenQrSize(const QSize& window);

    explicit ReceiveScreen(WalletProvider& wallet, QWidget* parent = nullptr);
    ~ReceiveScreen() override;

    static WalletPageRoute* route(WalletProvider& wallet);

    bool isLoading() const { return m_loading; }
    QString selectedOptionId() const { return m_selected; }
    QString selectedTokenKey() const { return m_tokenKey; }
    /// The stored address of an option, empty when none.
    QString addressFor(const QString& optionId) const { return m_addresses.value(optionId); }
    QString selectedAddress() const { return addressFor(m_selected); }
    QrCodeView* qrCode() const { return m_qr; }
    /// Loads the addresses again, as a pull-down does; completes when the new map is shown.
    QCoro::Task<void> reload();
    /// Completes when the first load has ended (at once if it has).
    QCoro::Task<void> loaded();

Q_SIGNALS:
    void loadFinished();
    void addressesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadAddresses();
    void selectOption(const QString& id);
    void selectToken(const QString& key);
    void rebuildTokenField();
    void sync();
    QString tokenTitle() const;
    bool isEvmView() const;
    QString networkName() const;
    QString badgeSymbol() const;
    QCoro::Task<void> copyAddress();
    QCoro::Task<void> shareAddress();
    void openFullScreen();

    QPointer<WalletProvider> m_wallet;
    std::unique_ptr<SecureScreenStateMixin> m_secure;
    std::shared_ptr<VaultService> m_vault;
    ChainAdapterRegistry m_adapters;

    QString m_selected;
    QHash<QString, QString> m_addresses;
    bool m_loading = true;
    bool m_reloading = false;
    QString m_tokenKey;
    bool m_detailsShown = false;
    bool m_syncingTokens = false;

    ActivityGlyphView* m_headerIcon = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    StyledLabel* m_title = nullptr;
    StyledLabel* m_networkLine = nullptr;
    ChainBadge* m_badge = nullptr;
    QHash<QString, ReceiveChip*> m_chips;
    QWidget* m_tokenBlock = nullptr;
    QComboBox* m_tokenField = nullptr;
    QWidget* m_bitcoinBlock = nullptr;
    QProgressBar* m_progress = nullptr;
    QrCodeView* m_qr = nullptr;
    StyledLabel* m_addressText = nullptr;
    StyledLabel* m_shortText = nullptr;
    StyledLabel* m_assetLine = nullptr;
    ReceiveStatusChip* m_formatChip = nullptr;
    ReceiveStatusChip* m_roundTripChip = nullptr;
    StyledLabel* m_warningLine = nullptr;
    StyledLabel* m_detailsText = nullptr;
    FilledButton* m_detailsToggle = nullptr;
    WalletActionButtonShell* m_copy = nullptr;
    WalletActionButtonShell* m_share = nullptr;
    WalletScrollArea* m_scroll = nullptr;
};

} // namespace corvane
