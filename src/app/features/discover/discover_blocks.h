#pragma once

#include "core/config/admin_config_model.h"
#include "features/redesign/shell_glyphs.h"
#include "models/dapp_session_model.h"
#include "models/discovered_token_model.h"
#include "models/token_model.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/pressable.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace corvane {

class AdminConfigProvider;
class AppCard;
class ChainBadge;
class FilledButton;
class StyledLabel;

/// The rules behind the Discover screen's rows and cards; pure functions.
namespace discover_rules {

/// The change with exactly 2 decimals and "%", "+" in front from 0 on: "+3.10%", "-0.25%".
QString percentText(double change);
/// The address (or mint) trimmed and lower-cased; when that is blank, the symbol trimmed and
/// upper-cased.
QString tokenKey(const TokenModel& token);
QString tokenKey(const DiscoveredTokenModel& token);
/// The native coin, or the curated contract of that symbol on `chainId`: a symbol alone
/// trusts nothing.
bool isTrustedToken(const TokenModel& token, qint64 chainId);
/// The first character of the symbol, or "?" for an empty symbol.
QString avatarLetter(const QString& symbol);
/// The balance with at most 4 fraction digits from one whole token on, else at most 6.
QString balanceText(const TokenModel& token);
/// "–" without a value; else "~" for a stablecoin estimate, then the value in `fiatCurrency`.
QString fiatValueText(const TokenModel& token, const QString& fiatCurrency);
/// The source label and "Liquidity " with the liquidity in USD (when above 0), joined by
/// " • "; "Discovered market" with neither.
QString marketDiscoveryTrailingText(const DiscoveredTokenModel& token);
/// A market price in US dollars as the user's currency: converted with `usdToFiat` when there
/// is a rate, else written in USD, so a dollar figure never carries another currency's sign.
std::optional<QString> marketPriceText(std::optional<double> priceUsd, const QString& fiatCurrency,
                                       std::optional<double> usdToFiat);

/// The built-in dApps: the fifteen exchanges and lending markets first, then other
/// well-known dApps; each with its https address, host and chain id.
const QList<DappSessionModel>& builtInDapps();
/// The category by the fragments of the record's host (the launchpad's domain included).
QString dappCategory(const DappSessionModel& dapp);
/// A rating between 4.5 and 4.9 by the fragments of the record's host.
double dappRating(const DappSessionModel& dapp);
/// The network name of a chain id; "Multi-chain" for any other.
QString dappNetworkLabel(qint64 chainId);
/// "★ ", the rating with one decimal, " • " and the network label.
QString dappRatingLine(double rating, const QString& networkLabel);
/// Marked verified: a rating of 4.75 or more and a host that is, or is under, a host of the
/// built-in list. A host fragment alone ("uniswap-claims.example") proves nothing.
bool isVerifiedDapp(const DappSessionModel& dapp, double rating);
/// The collection's marketplace page, only as an http or https address.
std::optional<QUrl> collectionLink(const AdminNftCollectionConfig& collection);

} // namespace discover_rules

/// The screen's search field: a search icon, the hint "Search tokens, NFTs, dApps...", the
/// brand border while focused; submitting only takes the focus away.
class DiscoverSearchField : public WalletTextField {
    Q_OBJECT
public:
    explicit DiscoverSearchField(std::function<void(const QString&)> onChanged = {}, QWidget* parent = nullptr);
};

/// A card of the hero row or the dApps tab's quick row: an accent square with the icon, the
/// title above the subtitle. The hero card cuts both with an ellipsis and gives a light
/// haptic before its action; the quick card wraps them, ends with a chevron and has no haptic.
class DiscoverHeroCard : public QWidget {
    Q_OBJECT
public:
    enum class Kind { hero, quick };
    DiscoverHeroCard(Kind kind, ShellGlyph glyph, const QString& title, const QString& subtitle, QColor accent,
                     std::function<void()> onTap, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

protected:
    // The card inside covers this widget, so a press here comes only from a caller that
    // addresses the hero card by name (assistive tools, the gallery); it acts as a tap.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    std::function<void()> m_action;
    bool m_pressed = false;
};

/// The bridge and launchpad shortcuts as the operator's switches allow, in one row of equal
/// cards `gap` apart. With both switches off it hides and takes no space. It follows the two
/// switches itself. The Discover tab uses it with a gap of 10, the Discover screen with 8.
class DiscoverHeroActions : public QWidget {
    Q_OBJECT
public:
    DiscoverHeroActions(AdminConfigProvider& adminConfig, int gap = 8, QWidget* parent = nullptr);
    int gap() const { return m_gap; }

private:
    void rebuild();

    QPointer<AdminConfigProvider> m_admin;
    int m_gap;
    QHBoxLayout* m_row;
    std::optional<std::pair<bool, bool>> m_built;
};

/// A small pill: a 12-point grey icon and a bold grey label.
class QuickActionPill : public Pressable {
    Q_OBJECT
public:
    enum class Icon { starFilled, starOutline, swap };
    QuickActionPill(Icon icon, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setContent(Icon icon, const QString& label);
    const QString& label() const { return m_label; }
    Icon icon() const { return m_icon; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter) override;

private:
    Icon m_icon;
    QString m_label;
};

/// The round lettered avatar of a token row.
class DiscoverAvatar : public QWidget {
    Q_OBJECT
public:
    explicit DiscoverAvatar(int side, QWidget* parent = nullptr);
    void setLetter(const QString& letter, QColor color);
    const QString& letter() const { return m_letter; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    QString m_letter;
    QColor m_color;
};

/// What one token row shows; `setData` brings a row up to it in place.
struct DiscoverTokenTileData {
    TokenModel token;
    qint64 chainId = 0;
    QString chainLabel;
    QString changeText;
    QColor changeColor;
    bool spam = false;
    bool watchlisted = false;
    bool hasWatchlistAction = false;
    bool divider = false;
    std::optional<QString> valueLine;
    std::optional<QString> detailLine;
    QString fiatCurrency;
};

/// A row of the Discover token lists: avatar, symbol, name with the chain badge, the warning
/// line, the value and detail lines at the end, the watchlist and quick-swap pills, and a
/// divider. The whole row runs the tap action; the pills run their own.
class DiscoverTokenTile : public QWidget {
    Q_OBJECT
public:
    using Data = DiscoverTokenTileData;
    explicit DiscoverTokenTile(QWidget* parent = nullptr);

    void setData(const Data& data, std::function<void()> onTap, std::function<void()> onWatchlist,
                 std::function<void()> onQuickSwap);
    const Data& data() const { return m_data; }

    DiscoverAvatar* avatar() const { return m_avatar; }
    StyledLabel* symbolLabel() const { return m_symbol; }
    StyledLabel* nameLabel() const { return m_name; }
    StyledLabel* warningLabel() const { return m_warning; }
    StyledLabel* valueLabel() const { return m_value; }
    StyledLabel* detailLabel() const { return m_detail; }
    ChainBadge* chainBadge() const { return m_badge; }
    QuickActionPill* watchlistPill() const { return m_watchlist; }
    QuickActionPill* quickSwapPill() const { return m_swap; }
    QWidget* divider() const { return m_divider; }

private:
    Data m_data;
    bool m_filled = false;
    AppCard* m_card = nullptr;
    DiscoverAvatar* m_avatar = nullptr;
    StyledLabel* m_symbol = nullptr;
    StyledLabel* m_name = nullptr;
    StyledLabel* m_warning = nullptr;
    StyledLabel* m_value = nullptr;
    StyledLabel* m_detail = nullptr;
    QHBoxLayout* m_nameLine = nullptr;
    ChainBadge* m_badge = nullptr;
    QuickActionPill* m_watchlist = nullptr;
    QuickActionPill* m_swap = nullptr;
    QWidget* m_divider = nullptr;
    std::function<void()> m_onTap;
    std::function<void()> m_onWatchlist;
    std::function<void()> m_onQuickSwap;
};

/// A pill-shaped grey chip without an action.
QWidget* makeCategoryChip(const QString& label, QWidget* parent = nullptr);

/// A row of the dApp catalogue: globe, title, category and host, the rating line, "Verified
/// dApp" when `discover_rules::isVerifiedDapp` says so, and a "Connect" button.
class DappTile : public QWidget {
    Q_OBJECT
public:
    DappTile(const DappSessionModel& dapp, const QString& category, double rating, const QString& networkLabel,
             std::function<void()> onOpen, bool divider, QWidget* parent = nullptr);
    const DappSessionModel& dapp() const { return m_dapp; }
    QLabel* ratingLabel() const { return m_rating; }
    QLabel* verifiedLabel() const { return m_verified; }
    FilledButton* connectButton() const { return m_connect; }

private:
    DappSessionModel m_dapp;
    QLabel* m_rating = nullptr;
    QLabel* m_verified = nullptr;
    FilledButton* m_connect = nullptr;
};

/// One operator-curated collection: badges, name, description, chain key and, with a link,
/// the open-in-new icon; tappable only with a link, which opens outside the program.
class DiscoverCuratedCollectionCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 152;
    explicit DiscoverCuratedCollectionCard(const AdminNftCollectionConfig& collection, QWidget* parent = nullptr);
    const std::optional<QUrl>& link() const { return m_link; }
    AppCard* card() const { return m_card; }

private:
    std::optional<QUrl> m_link;
    AppCard* m_card = nullptr;
};

/// "Featured collections", its note, and the strip of curated-collection cards.
QWidget* makeCuratedCollections(const QList<AdminNftCollectionConfig>& collections, QWidget* parent = nullptr);

/// The 2-point indeterminate progress line; it moves only while shown.
class DiscoverProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit DiscoverProgressLine(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {100, 2}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation m_motion;
    qreal m_phase = 0;
};

} // namespace corvane
