#pragma once

#include "models/nft_model.h"
#include "ui_kit/navigation/overlay.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class FilledButton;
class IpfsFallbackImage;
class StyledLabel;
class WalletProvider;
class WalletScrollArea;

/// One NFT full-screen: its artwork behind everything, a back and a share button over it,
/// and a card with its collection, chain, floor price, contract, owner, the traits of its
/// metadata document and "Send", which opens the send sheet. The metadata is loaded once,
/// through the NFT service and its outside-URL policy.
class NftDetailScreen : public QWidget {
    Q_OBJECT
public:
    struct Trait {
        QString name;
        QString value;
        bool operator==(const Trait&) const = default;
    };
    static constexpr int kMaxTraits = 10;

    /// The first ten usable traits of "attributes" (or of "traits" when "attributes" is absent
    /// or null). A name is the first non-null of "trait_type", "type", "name"; a value the first
    /// non-null of "value", "trait_value", "display_value"; both as trimmed text and both
    /// non-empty.
    static QList<Trait> traitsFromMetadata(const QJsonObject& metadata);
    /// Empty or under 12 characters whole, else the first 6, "..." and the last 4 (untrimmed).
    static QString shortAddress(const QString& address);
    /// "$" and the price with no decimals from 100 up, else with two.
    static QString floorPriceText(double price);
    /// What the share button opens for a token URI: an "ipfs://" URI at the configured
    /// gateway, an http or https URL as it is; nothing for any other scheme (file:, data:,
    /// custom handlers) or text that does not parse.
    static std::optional<QUrl> tokenUriLink(const QString& tokenUri);

    NftDetailScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig, NftModel nft, QWidget* parent = nullptr);
    ~NftDetailScreen() override;

    const NftModel& nft() const { return m_nft; }
    bool isLoading() const { return m_loading; }
    const std::optional<QJsonObject>& metadata() const { return m_metadata; }
    QList<Trait> traits() const;
    /// The send sheet's overlay while it is open.
    Overlay* sendSheet() const { return m_sheet; }

Q_SIGNALS:
    void metadataLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<void> loadMetadata(QPointer<NftDetailScreen> self, QString tokenUri);
    void rebuild();
    void placeChildren();
    void openTokenUri();
    void openCollection(const QString& link);
    QCoro::Task<void> copyContract();
    void openSendSheet();

    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_admin;
    NftModel m_nft;
    std::optional<QJsonObject> m_metadata;
    bool m_loading = true;

    QWidget* m_artwork = nullptr;
    QWidget* m_back = nullptr;
    QWidget* m_share = nullptr;
    WalletScrollArea* m_sheetScroll = nullptr;
    QWidget* m_card = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsColumn = nullptr;
    QWidget* m_traitArea = nullptr;
    QVBoxLayout* m_traitColumn = nullptr;
    FilledButton* m_send = nullptr;
    QPointer<Overlay> m_sheet;
};

} // namespace corvane
