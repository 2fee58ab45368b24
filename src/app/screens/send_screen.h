#pragma once

#include "core/repositories/interfaces/contacts_repository.h"
#include "core/security/address_poisoning_detector.h"
#include "models/gas_speed.h"
#include "models/recent_recipient_model.h"
#include "models/token_model.h"
#include "models/wallet_contact_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace corvane {

class ChainBadge;
class FilledButton;
class SettingsProvider;
class StyledLabel;
class WalletPrimaryButton;
class WalletProvider;
class WalletTonalButton;

/// Sends one asset of the selected EVM chain: its native coin, or one of the wallet's tokens
/// of that chain as an ERC-20 transfer. Four cards (asset, recipient, amount, fee) and a row
/// with Preview and Send; the recipient is guarded by the trusted contacts, an address
/// poisoning check and the settings' large-send rule. Keeps only view state.
class SendScreen : public QWidget {
    Q_OBJECT
public:
    SendScreen(WalletProvider& wallet, SettingsProvider& settings, bool isToken,
               std::optional<QString> tokenAddress = std::nullopt,
               std::shared_ptr<ContactsRepository> contacts = nullptr, QWidget* parent = nullptr);
    ~SendScreen() override;

    /// An amount text as atomic units: a plain decimal ("," or "." as the separator) or the
    /// scientific form "1.5e-3"; fraction digits beyond `decimals` are cut. Anything else
    /// (signs, grouping, "1.2.3", NaN, Infinity) gives nothing. Bounded: 100 characters and
    /// exponents of at most 3 digits.
    static std::optional<BigInt> decimalAmountToUnits(const QString& text, int decimals);
    /// The address when it has at most 14 characters, else its first 8, "..." and last 6.
    static QString shortForm(const QString& address);
    /// "about N seconds", "about 1 minute", "about N minutes".
    static QString formatDuration(std::chrono::seconds duration);
    /// Under 60: "N sec"; else the minutes rounded up and " min".
    static QString etaLabel(qint64 seconds);
    /// What a scanned text puts into the recipient input: the text after its last ":".
    static QString recipientFromScan(const QString& text);

    bool isToken() const { return m_isToken; }
    GasSpeed speed() const { return m_speed; }
    bool isSending() const { return m_sending; }
    bool isPreviewing() const { return m_previewing; }
    const QList<WalletContactModel>& contacts() const { return m_contacts; }
    const QList<RecentRecipientModel>& recentRecipients() const { return m_recentRecipients; }
    /// The token that previews and sends use in token mode, or none.
    std::optional<TokenModel> selectedToken() const;

    QCoro::Task<void> setMaxAmount();
    QCoro::Task<void> preview();
    QCoro::Task<void> send();
    QCoro::Task<void> saveRecipientAsContact();
    QCoro::Task<void> openContactsPicker();
    QCoro::Task<void> scanQr();
    QCoro::Task<void> loadRecipientShortcuts();

Q_SIGNALS:
    /// A send was accepted (or may have been) and the screen is closing.
    void sent(const QString& hash);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct CustomFees {
        std::optional<BigInt> maxFee;
        std::optional<BigInt> tip;
    };
    struct ReadAmount {
        QString text;
        double value = 0;
        std::optional<BigInt> units;
        /// Set when the text has more fraction digits than the asset: refused, never cut.
        std::optional<QString> decimalsRefusal;
    };
    /// Everything a preview or a send reads from the form, taken once.
    struct FormInputs {
        QString recipient;
        QString amountText;
        std::optional<QString> tokenAddress;
        GasSpeed speed = GasSpeed::market;
        QString maxFee;
        QString tip;
        qint64 chainId = 0;
        bool operator==(const FormInputs&) const = default;
    };
    FormInputs formInputs() const;

    QList<TokenModel> tokenList() const;
    int tokenDecimals(const TokenModel& token) const;
    bool isTrustedAddress(const QString& address) const;
    std::optional<QString> resolveContactLabel(const QString& address) const;
    AddressPoisoningSignal addressPoisoningSignal(const QString& address) const;
    ReadAmount readAmount() const;
    bool validateRecipientAndAmount(bool allowSuspicious, const QString& recipient, const ReadAmount& amount);
    /// The custom fee inputs when the speed is custom (none otherwise); nothing and an error
    /// shown when they do not read or the tip exceeds the max fee.
    std::optional<CustomFees> customFees(bool report);
    QString previewRecipient() const;
    /// What the send demands for its fee when the preview `map` priced `estimatedGas`.
    static BigInt sendFeeBoundFromPreview(const QJsonObject& map);
    QWidget* previewContent(const QJsonObject& map);
    void closeScreen();

    void build();
    void sync();
    void rebuildTokenItems();
    void rebuildRecentChips();

    QPointer<WalletProvider> m_wallet;
    QPointer<SettingsProvider> m_settings;
    bool m_isToken;
    std::optional<QString> m_selectedTokenAddress;
    std::shared_ptr<ContactsRepository> m_contactsRepository;
    QList<WalletContactModel> m_contacts;
    QList<RecentRecipientModel> m_recentRecipients;
    bool m_sending = false;
    bool m_previewing = false;
    bool m_feeExpanded = false;
    bool m_shortcutsStarted = false;
    bool m_syncingTokens = false;
    GasSpeed m_speed = GasSpeed::market;

    ChainBadge* m_appBarBadge = nullptr;
    StyledLabel* m_title = nullptr;
    QHBoxLayout* m_appBarRow = nullptr;
    QHBoxLayout* m_chainRow = nullptr;
    ChainBadge* m_chainBadge = nullptr;
    StyledLabel* m_chainName = nullptr;
    QWidget* m_tokenBlock = nullptr;
    QComboBox* m_tokenField = nullptr;
    StyledLabel* m_assetLine = nullptr;
    QLineEdit* m_recipient = nullptr;
    QWidget* m_recentBlock = nullptr;
    QHBoxLayout* m_recentRow = nullptr;
    StyledLabel* m_untrustedNotice = nullptr;
    StyledLabel* m_poisoningNotice = nullptr;
    StyledLabel* m_largeSendLine = nullptr;
    QLineEdit* m_amount = nullptr;
    StyledLabel* m_available = nullptr;
    StyledLabel* m_feeSubtitle = nullptr;
    StyledLabel* m_feeArrow = nullptr;
    QWidget* m_feeBody = nullptr;
    QComboBox* m_modeField = nullptr;
    QWidget* m_customBlock = nullptr;
    QLineEdit* m_maxPriorityFee = nullptr;
    QLineEdit* m_maxFee = nullptr;
    StyledLabel* m_eta = nullptr;
    WalletTonalButton* m_previewButton = nullptr;
    WalletPrimaryButton* m_sendButton = nullptr;
};

} // namespace corvane
