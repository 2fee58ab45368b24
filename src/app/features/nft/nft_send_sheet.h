#pragma once

#include "core/repositories/interfaces/nft_repository.h"
#include "models/gas_speed.h"
#include "models/nft_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class FilledButton;
class IconButton;
class NftChoiceChip;
class NftWarningBanner;
class ProgressRing;
class StyledLabel;
class WalletProvider;

/// Sends one EVM NFT (ERC-721, or ERC-1155 with an amount) from the wallet's current account
/// on the selected chain: recipient, gas speed, a preview of the fee and its warnings, then
/// Confirm. Once a transfer returns its hash the sheet shows the hash with links to the block
/// explorer and the marketplace page, and never goes back to the form: a transaction that
/// may have reached a node is never offered for sending again.
class NftSendSheet : public QWidget {
    Q_OBJECT
public:
    using RepositoryFactory = std::function<std::shared_ptr<NftRepository>()>;

    /// The amount the sheet sends: 1 for an NFT that is not ERC-1155; for ERC-1155 the
    /// trimmed text read as a signed integer (decimal, or hexadecimal after "0x"), 0 when it
    /// does not read. `tooLarge` when it is above 2^256 − 1, the most a transfer can carry.
    struct Amount {
        BigInt value;
        bool tooLarge = false;
    };
    static bool isErc1155(const NftModel& nft);
    static Amount resolveAmount(const QString& text, bool erc1155);
    /// OpenSea's asset page of the NFT on chain 1 ("ethereum") or 137 ("matic"); nothing on
    /// other chains or without a contract address and token id.
    static std::optional<QString> openSeaUrlFor(qint64 chainId, const NftModel& nft);
    /// Trimmed; under 15 characters whole, else the first 6, "…" and the last 4.
    static QString shortText(const QString& text);

    static const QString kMaybeSentMessage;

    /// `repository` makes the repository of each preview and transfer (by default one over
    /// `wallet`, made at the moment the call starts).
    NftSendSheet(WalletProvider& wallet, NftModel nft, QWidget* parent = nullptr, RepositoryFactory repository = {});
    ~NftSendSheet() override;

    QLineEdit* recipientEdit() const { return m_recipient; }
    /// Null for an NFT that is not ERC-1155.
    QLineEdit* amountEdit() const { return m_amount; }
    GasSpeed gasSpeed() const { return m_speed; }
    const std::optional<QJsonObject>& preview() const { return m_preview; }
    const std::optional<QString>& warning() const { return m_warning; }
    const std::optional<QString>& transactionHash() const { return m_hash; }
    bool isPreviewing() const { return m_previewing; }
    bool isSending() const { return m_sending; }
    bool isMaybeSent() const { return m_maybeSent; }

    QCoro::Task<void> previewTx();
    QCoro::Task<void> confirmSend();

    /// As tall as the card needs at `width`; the overlay caps it and the card then scrolls.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void callFinished();

private:
    std::shared_ptr<NftRepository> repository() const;
    std::optional<QString> amountText() const;
    void dropPreview();
    /// What a preview is keyed to: Confirm sends these values, and only while the fields
    /// still hold them.
    struct PreviewInputs {
        QString recipient{};
        std::optional<QString> amount{};
        GasSpeed speed = GasSpeed::market;
        bool operator==(const PreviewInputs&) const = default;
    };
    PreviewInputs currentInputs() const;
    /// The preview on view belongs to the fields as they are.
    bool previewIsCurrent() const;
    void setSpeed(GasSpeed speed);
    void sync();
    void syncFee();
    void closeSheet();
    /// Grows or shrinks the open sheet to its content, keeping its bottom edge.
    void fitToContent();
    QCoro::Task<void> openUrl(QString link);
    QCoro::Task<void> copyHash();

    QPointer<WalletProvider> m_wallet;
    NftModel m_nft;
    QWidget* m_card = nullptr;
    RepositoryFactory m_repositoryFactory;

    bool m_previewing = false;
    bool m_sending = false;
    bool m_advancedOpen = false;
    GasSpeed m_speed = GasSpeed::market;
    std::optional<QJsonObject> m_preview;
    std::optional<PreviewInputs> m_previewInputs;
    /// Raised by every edit and every preview start: an answer for older inputs is dropped.
    quint64 m_previewGeneration = 0;
    std::optional<QString> m_warning;
    std::optional<QString> m_hash;
    bool m_maybeSent = false;

    StyledLabel* m_title = nullptr;
    IconButton* m_close = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_success = nullptr;
    QLineEdit* m_recipient = nullptr;
    QLineEdit* m_amount = nullptr;
    StyledLabel* m_from = nullptr;
    QList<QPair<GasSpeed, NftChoiceChip*>> m_speedChips;
    StyledLabel* m_advancedArrow = nullptr;
    StyledLabel* m_congestion = nullptr;
    QWidget* m_fee = nullptr;
    QVBoxLayout* m_feeColumn = nullptr;
    NftWarningBanner* m_banner = nullptr;
    FilledButton* m_previewButton = nullptr;
    FilledButton* m_confirmButton = nullptr;
    ProgressRing* m_previewSpinner = nullptr;
    ProgressRing* m_confirmSpinner = nullptr;
    StyledLabel* m_hint = nullptr;
    NftWarningBanner* m_successBanner = nullptr;
    StyledLabel* m_hashValue = nullptr;
    FilledButton* m_explorerButton = nullptr;
    FilledButton* m_openSeaButton = nullptr;
};

} // namespace corvane
