/*
 * Shows one NFT as full-size artwork with a scrolling information card and two round buttons over
 * it. The constructor builds the fixed parts once; rebuild then refills the rows and traits
 * whenever the wallet, the operator configuration or the loaded metadata changes. Metadata arrives
 * through a coroutine that may finish after the screen is gone, so asynchronous work and button
 * callbacks hold a guarded pointer and test it before use. placeChildren positions the layers by
 * hand, because they overlap. Tapping a row or button leads to a launched link, a clipboard copy
 * or the send sheet.
 */
#include "features/nft/nft_detail_screen.h"

#include "core/config/operator_catalogs.h"
#include "core/nft_service.h"
#include "core/security/secure_clipboard_service.h"
#include "features/nft/nft_blocks.h"
#include "features/nft/nft_send_sheet.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/launch_url_helper.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <memory>

namespace corvane {

namespace {

constexpr int kCandidateTimeoutMs = 3000;
constexpr int kTopInset = 16;
// Shown trait texts are cut well before this; longer outside texts are not kept whole.
constexpr qsizetype kMaxTraitText = 200;

/// A metadata value as the text the trait shows; nothing for absent or null.
std::optional<QString> traitText(const QJsonValue& value)
{
    // Absent and null values are told apart from an empty string, which counts as a text. The
    // result is for display only: arrays and objects become compact JSON that may be cut off in
    // the middle.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return std::nullopt;
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Going through QVariant gives the shortest form of the number, so 5.0 shows as "5" and 0.5 as
    // "0.5".
    case QJsonValue::Double: return QVariant(value.toDouble()).toString();
    // Cutting before trimming bounds the work on a long text. A text of blanks alone ends up
    // empty, and its trait is then dropped.
    case QJsonValue::String: return value.toString().left(kMaxTraitText).trimmed();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)).left(kMaxTraitText);
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)).left(kMaxTraitText);
    }
    return std::nullopt;
}

// The first key that is present and not null decides, even if its text is empty. With "value" null
// and "trait_value" "Red" the result is "Red"; with "trait_type" an empty string, a filled "type"
// after it is not looked at.
QString firstText(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isNull() || value.isUndefined()) continue;
        return traitText(value).value_or(QString());
    }
    return {};
}

/// A round translucent button over the artwork.
class GlassCircleButton : public Pressable {
public:
    GlassCircleButton(UiIcon icon, const QString& name, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent), m_icon(std::move(icon))
    {
        // The button shows only an icon, so the name is given to assistive tools and to the
        // tooltip.
        setAccessibleName(name);
        setToolTip(name);
        setOnTap(std::move(onTap));
        // Half of the 44-pixel side, so the ink matches the circle. The icon is centred by the
        // same sum: 11 + 22 + 11 = 44.
        setInkRadius(22);
        setHaptic(HapticKind::lightImpact);
        setFixedSize(44, 44);
    }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.fillPath(circle, QColor(0, 0, 0, 102));
        paintInk(p, circle);
        p.setPen(QPen(QColor(255, 255, 255, 46), 1));
        p.drawPath(circle);
        m_icon.paint(p, QRectF(11, 11, 22, 22), Qt::white);
    }

private:
    UiIcon m_icon;
};

/// Where the artwork goes when the NFT has none: a dark area with a crossed-out image.
class NoArtwork : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor::fromRgba(0xFF0B1220));
        // Centred across but at 30 % of the height, since the information card covers the lower
        // part. At a height of 800 the icon spans 204 to 276.
        const QRectF icon(width() / 2.0 - 36, height() * 0.3 - 36, 72, 72);
        nftIcon(NftGlyph::imageOff).paint(p, icon, QColor::fromRgba(WalletUiColors::muted));
    }
};

/// A label and its value on one line; the whole row reacts to taps when it has an action.
class InfoRow : public Pressable {
public:
    InfoRow(const QString& label, const QString& value, std::optional<QColor> valueColor, UiIcon trailing,
            bool underline, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent)
    {
        const AppTheme& t = Theme::current();
        // The button text is set, but paintContent draws only the ink; the visible label is the
        // StyledLabel below, and the accessible name carries label and value together.
        setText(label);
        setAccessibleName(label + QStringLiteral(": ") + value);
        setInkRadius(8);
        if (onTap) setOnTap(std::move(onTap));
        // Must come after the action is set, as it reads whether there is one. A row without an
        // action does not react to taps.
        setInteractive(hasOnTap());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(8);
        auto* name = new StyledLabel(label, t.bodyMedium.withWeight(500).withColor(QColor::fromRgba(WalletUiColors::muted)), this);
        row->addWidget(name);
        const QColor color = valueColor.value_or(QColor(Qt::white));
        m_value = new StyledLabel(value, t.bodyMedium.withWeight(700).withColor(color), this);
        m_value->setObjectName(QStringLiteral("infoValue"));
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_value->setElide(true);
        if (underline) {
            QFont f = m_value->font();
            f.setUnderline(true);
            m_value->setFont(f);
        }
        row->addWidget(m_value, 1);
        if (!trailing.isNull()) row->addWidget(new IconView(trailing, 16, color, this));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    StyledLabel* valueLabel() const { return m_value; }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    // A minimum width of 0 lets the row become narrower than its texts; the value is then
    // shortened with an ellipsis instead of widening the card.
    QSize minimumSizeHint() const override { return {0, layout()->sizeHint().height()}; }

protected:
    void paintContent(QPainter& p) override { paintInk(p); }

private:
    StyledLabel* m_value;
};

/// One trait: its name above its value.
class TraitCell : public QWidget {
public:
    // The equal stretches above and below keep the two lines in the middle of the tile. Both lines
    // are elided because the grid fixes the tile's size whatever the text length.
    TraitCell(const NftDetailScreen::Trait& trait, QWidget* parent) : QWidget(parent)
    {
        const AppTheme& t = Theme::current();
        setObjectName(QStringLiteral("traitCell"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(2);
        auto* name = new StyledLabel(trait.name, t.labelSmall.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
        name->setElide(true);
        auto* value = new StyledLabel(trait.value, t.bodyMedium.withWeight(700), this);
        value->setElide(true);
        column->addStretch();
        column->addWidget(name);
        column->addWidget(value);
        column->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 20), 1));
        p.setBrush(QColor(255, 255, 255, 12));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

/// A divider with a word in its middle.
class TitledDivider : public QWidget {
public:
    TitledDivider(const QString& title, QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        // Makes a fresh one-pixel line on each call. Both lines get the same stretch, which keeps
        // the word centred.
        auto line = [this] {
            auto* l = new QWidget(this);
            l->setFixedHeight(1);
            l->setAutoFillBackground(true);
            QPalette pal = l->palette();
            pal.setColor(QPalette::Window, QColor(255, 255, 255, 30));
            l->setPalette(pal);
            return l;
        };
        row->addWidget(line(), 1);
        row->addWidget(new StyledLabel(title, Theme::current().labelLarge.withWeight(700).withColor(
                                                  QColor::fromRgba(WalletUiColors::muted)), this));
        row->addWidget(line(), 1);
    }
};

} // namespace

// ---- pure parts ------------------------------------------------------------------------------

QList<NftDetailScreen::Trait> NftDetailScreen::traitsFromMetadata(const QJsonObject& metadata)
{
    if (metadata.isEmpty()) return {};
    QJsonValue list = metadata.value(QLatin1String("attributes"));
    // "traits" is consulted only when "attributes" is absent or null. If "attributes" is there but
    // is not an array, the result is empty and "traits" is not tried.
    if (list.isNull() || list.isUndefined()) list = metadata.value(QLatin1String("traits"));
    if (!list.isArray()) return {};
    QList<Trait> traits;
    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject()) continue;
        const QJsonObject object = element.toObject();
        Trait trait{firstText(object, {"trait_type", "type", "name"}), firstText(object, {"value", "trait_value", "display_value"})};
        // A trait needs both a name and a value, so bare values without a type are left out.
        if (trait.name.isEmpty() || trait.value.isEmpty()) continue;
        traits.append(std::move(trait));
        // The limit counts the traits kept, not the elements read, so skipped elements do not use
        // up places.
        if (traits.size() == kMaxTraits) break;
    }
    return traits;
}

// Keeps the first six and last four characters, so a 42-character address becomes 13 characters
// long. Texts under 12 characters, the empty one included, come back unchanged.
QString NftDetailScreen::shortAddress(const QString& address)
{
    if (address.size() < 12) return address;
    return address.left(6) + QStringLiteral("...") + address.right(4);
}

// Whole dollars from 100 upwards, cents below: 1234.56 gives "$1235" and 99.5 gives "$99.50". The
// choice is made before rounding, so 99.999 gives "$100.00".
QString NftDetailScreen::floorPriceText(double price)
{
    return QStringLiteral("$") + QString::number(price, 'f', price >= 100 ? 0 : 2);
}

// Gives a link only for what can be opened on the web. IPFS addresses are first rewritten by the
// NFT service; the prefix test is case-sensitive. Strict parsing rejects a malformed address
// instead of repairing it, and the scheme check turns away anything that is not a web address. An
// empty or blank URI gives no link.
std::optional<QUrl> NftDetailScreen::tokenUriLink(const QString& tokenUri)
{
    const QString trimmed = tokenUri.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString target = trimmed.startsWith(QLatin1String("ipfs://")) ? NftService::normalizeMediaUri(trimmed) : trimmed;
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid() || !isLaunchableUrl(url, LaunchSchemes::web)) return std::nullopt;
    return url;
}

// ---- the screen ------------------------------------------------------------------------------

NftDetailScreen::NftDetailScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig, NftModel nft, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_admin(&adminConfig), m_nft(std::move(nft))
{
    const AppTheme& t = Theme::current();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(WalletUiColors::pageBackground));
    setPalette(pal);

    // The artwork is created first, so it starts at the bottom of the stacking order, below the
    // buttons and the scrolling card. The choice between image and placeholder is made once, as
    // the NFT does not change during the screen's life.
    if (m_nft.image.trimmed().isEmpty()) {
        m_artwork = new NoArtwork(this);
    } else {
        IpfsFallbackImage::Params params;
        params.url = m_nft.image;
        params.candidateTimeout = std::chrono::milliseconds(kCandidateTimeoutMs);
        m_artwork = new IpfsFallbackImage(params, this);
    }
    m_artwork->setObjectName(QStringLiteral("nftArtwork"));

    // The callbacks below are stored in other objects, so they hold this guarded pointer, which
    // turns null when the screen is destroyed.
    QPointer<NftDetailScreen> self(this);
    m_back = new GlassCircleButton(line_icons::arrowBack(), QStringLiteral("Back"), [self] {
        if (!self) return;
        if (Navigator* navigator = Navigator::of(self)) navigator->maybePop();
    }, this);
    m_share = new GlassCircleButton(Glyph::share, QStringLiteral("Open token URI"), [self] {
        if (self) self->openTokenUri();
    }, this);
    m_share->setObjectName(QStringLiteral("nftShare"));

    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* handle = new QWidget(column);
    handle->setFixedSize(44, 4);
    handle->setAutoFillBackground(true);
    QPalette handlePal = handle->palette();
    handlePal.setColor(QPalette::Window, QColor(255, 255, 255, 60));
    handle->setPalette(handlePal);
    col->addWidget(handle, 0, Qt::AlignHCenter);
    auto* name = new StyledLabel(m_nft.name, t.headlineMedium.withWeight(800), column);
    name->setObjectName(QStringLiteral("nftName"));
    name->setWordWrap(true);
    col->addWidget(name);
    // The rows and the traits each get a container with its own layout, so rebuild can empty them
    // without touching the name, divider or send button around them.
    m_rows = new QWidget(column);
    m_rowsColumn = new QVBoxLayout(m_rows);
    m_rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_rowsColumn->setSpacing(0);
    col->addWidget(m_rows);
    col->addWidget(new TitledDivider(QStringLiteral("Traits"), column));
    m_traitArea = new QWidget(column);
    m_traitColumn = new QVBoxLayout(m_traitArea);
    m_traitColumn->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_traitArea);
    m_send = new FilledButton(QStringLiteral("Send"), [self] {
        if (self) self->openSendSheet();
    }, FilledButton::Variant::filled, column);
    m_send->setIcon(Glyph::send);
    m_send->setMinimumHeight(48);
    m_send->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    col->addSpacing(6);
    col->addWidget(m_send);

    m_card = new BottomSheetCard(column, QMargins(20, 12, 20, 24));
    m_card->setObjectName(QStringLiteral("nftInfoCard"));
    // The card rests on the bottom edge and scrolls when it is taller than the room above.
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    holderColumn->addStretch(1);
    holderColumn->addWidget(m_card);
    m_sheetScroll = new WalletScrollArea(this);
    m_sheetScroll->setContent(holder);

    // With `this` as context, both connections end when the screen is destroyed.
    connect(&wallet, &WalletProvider::changed, this, [this] { rebuild(); });
    connect(&adminConfig, &AdminConfigProvider::changed, this, [this] { rebuild(); });
    // Fills the card from what is known already, so the screen is complete before any metadata has
    // come in.
    rebuild();
    // The returned task is not kept: a QCoro coroutine starts at once and runs on to its end
    // without its task object.
    loadMetadata(self, m_nft.tokenUri.value_or(QString()));
}

NftDetailScreen::~NftDetailScreen() = default;

// Works through `self` rather than `this`, and takes both arguments by value, because the
// coroutine's frame can outlive the caller and the screen. No check is needed before the first
// co_await, since until then it runs inside the constructor's call.
QCoro::Task<void> NftDetailScreen::loadMetadata(QPointer<NftDetailScreen> self, QString tokenUri)
{
    // Held by the coroutine itself, so the service stays alive for the whole request even if the
    // screen goes away.
    auto service = std::make_shared<NftService>();
    self->m_loading = true;
    QJsonObject metadata;
    try {
        auto getMetadataTask = service->getMetadata(std::move(tokenUri));
        metadata = co_await std::move(getMetadataTask);
    } catch (...) {
        // The service answers an empty document for every failure; anything else reads the same.
    }
    // The screen may have been closed during the wait; nothing may touch it before this test.
    if (!self) co_return;
    self->m_metadata = std::move(metadata);
    // Cleared before the rebuild, which would otherwise show the loading text again. The signal
    // comes last, so its receivers find the new traits already in place.
    self->m_loading = false;
    self->rebuild();
    Q_EMIT self->metadataLoaded();
}

// An empty list can mean that nothing has been loaded yet or that the document has no usable
// traits; rebuild tells the two apart by m_loading.
QList<NftDetailScreen::Trait> NftDetailScreen::traits() const
{
    return m_metadata ? traitsFromMetadata(*m_metadata) : QList<Trait>{};
}

// Discards the rows and the trait area and creates them again from current data. Pointers to a row
// or trait cell must therefore not be kept across calls. The name, artwork and buttons stay as
// they are.
void NftDetailScreen::rebuild()
{
    if (!m_wallet || !m_admin) return;
    const AppTheme& t = Theme::current();
    // takeAt hands over the layout item, which must be deleted here. Its widget is hidden at once
    // so that old and new rows are not seen together, and is destroyed only later from the event
    // loop, so a rebuild set off from a row's own handler would not delete that row during the
    // call.
    while (QLayoutItem* item = m_rowsColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    const ChainModel& chain = m_wallet->currentChain();
    const std::optional<AdminNftCollectionConfig> match =
        matchOperatorNftCollection(m_admin->config().adminNftCollections, chain.chainId, m_nft);
    // The label comes from the first source that is not blank: the operator's entry, then the
    // NFT's own collection name, then the shortened address.
    QString collectionLabel = match ? match->name.trimmed() : QString();
    if (collectionLabel.isEmpty()) collectionLabel = m_nft.collectionName.value_or(QString()).trimmed();
    const QString collectionAddress = m_nft.collectionAddress ? *m_nft.collectionAddress : m_nft.tokenAddress;
    if (collectionLabel.isEmpty()) collectionLabel = shortAddress(collectionAddress);
    // Address and chain must come from the same source: both from the operator's entry when there
    // is a match, otherwise the NFT's address with the current chain's name.
    const std::optional<QString> link = NftService::getCollectionUrl(match ? match->contractAddress.trimmed() : collectionAddress,
                                                                      match ? match->chain : chain.name);
    QPointer<NftDetailScreen> self(this);
    // Stays empty when there is no link. The row is then neither tappable nor underlined.
    std::function<void()> openLink;
    if (link) {
        const QString target = *link;
        openLink = [self, target] {
            if (self) self->openCollection(target);
        };
    }
    // Any match with an operator entry colours the name, but the badge appears only if that entry
    // is also marked as verified.
    auto* collection = new InfoRow(QStringLiteral("Collection"), collectionLabel,
                                   match ? std::optional<QColor>(t.primary) : std::nullopt,
                                   match && match->verified ? nftIcon(NftGlyph::verified) : UiIcon(), link.has_value(),
                                   openLink, m_rows);
    collection->setObjectName(QStringLiteral("collectionRow"));
    m_rowsColumn->addWidget(collection);
    m_rowsColumn->addWidget(new InfoRow(QStringLiteral("Chain"), chain.name, std::nullopt, {}, false, {}, m_rows));
    // An unknown floor price leaves the row out altogether rather than showing a zero.
    if (m_nft.floorPriceUsd) {
        auto* floor = new InfoRow(QStringLiteral("Floor price"), floorPriceText(*m_nft.floorPriceUsd), t.primary, {},
                                  false, {}, m_rows);
        floor->setObjectName(QStringLiteral("floorRow"));
        m_rowsColumn->addWidget(floor);
    }
    // Only the display is shortened; a tap copies the full address through copyContract.
    auto* contract = new InfoRow(QStringLiteral("Contract address"), shortAddress(m_nft.tokenAddress), std::nullopt, {},
                                 true, [self] {
                                     if (self) self->copyContract();
                                 },
                                 m_rows);
    contract->setObjectName(QStringLiteral("contractRow"));
    m_rowsColumn->addWidget(contract);
    // The owner shown is the connected wallet's address in lower case, not a value from the NFT.
    // Without an address the row stays, with an empty value.
    const QString owner = m_wallet->address() ? m_wallet->address()->toLower() : QString();
    auto* ownerRow = new InfoRow(QStringLiteral("Owner"), shortAddress(owner), std::nullopt, {}, false, {}, m_rows);
    ownerRow->setObjectName(QStringLiteral("ownerRow"));
    m_rowsColumn->addWidget(ownerRow);

    while (QLayoutItem* item = m_traitColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    const QList<Trait> shown = traits();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    // Loading takes precedence over any traits already held. After it, a failed request and a
    // document without usable traits look the same to the user.
    if (m_loading) {
        m_traitColumn->addWidget(new StyledLabel(QStringLiteral("Loading metadata…"), t.bodyMedium.withColor(muted), m_traitArea));
    } else if (shown.isEmpty()) {
        m_traitColumn->addWidget(new StyledLabel(QStringLiteral("Metadata unavailable"), t.bodyMedium.withColor(muted), m_traitArea));
    } else {
        // Two columns at any width. Each cell is 2.35 times as wide as it is high.
        auto* grid = new NftTileGrid([](int) { return 2; }, 2.35, 8, m_traitArea);
        grid->setObjectName(QStringLiteral("traitGrid"));
        for (const Trait& trait : shown) grid->addTile(new TraitCell(trait, grid));
        m_traitColumn->addWidget(grid);
    }
    placeChildren();
}

void NftDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

// Lays the artwork over the whole screen and the scroll area below the buttons. It runs after each
// resize and at the end of each rebuild, so it must stay cheap to repeat.
void NftDetailScreen::placeChildren()
{
    m_artwork->setGeometry(rect());
    // The placeholder fails this cast and needs nothing more than its geometry.
    if (auto* image = qobject_cast<IpfsFallbackImage*>(m_artwork)) {
        IpfsFallbackImage::Params params = image->params();
        // New parameters are passed on only when the size differs, so a rebuild without a resize
        // leaves the image alone.
        if (params.width != qreal(width()) || params.height != qreal(height())) {
            params.width = width();
            params.height = height();
            image->setParams(params);
        }
    }
    m_back->move(kTopInset, kTopInset);
    m_share->move(width() - kTopInset - m_share->width(), kTopInset);
    // One inset above the buttons and one below: 16 * 2 + 44 = 76. A screen 800 high leaves 724
    // for the scroll area; one lower than 76 gives it a height of 0, not a negative one.
    const int top = kTopInset * 2 + m_back->height();
    m_sheetScroll->setGeometry(0, top, width(), std::max(0, height() - top));
    // Keeps both buttons above the artwork and the card, where they can be seen and tapped.
    m_back->raise();
    m_share->raise();
}

// A tap does nothing when the NFT has no token URI or the URI yields no web link; the button
// itself stays visible in either case.
void NftDetailScreen::openTokenUri()
{
    const std::optional<QUrl> link = tokenUriLink(m_nft.tokenUri.value_or(QString()));
    if (!link) return;
    launchUrlSmart(*link);
}

void NftDetailScreen::openCollection(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return;
    launchUrlSmart(url);
}

// Reads what it needs from the screen before waiting and reaches it only through the guarded
// pointer afterwards. If the copy fails it ends without a message, so the notice appears only
// after the copy call has completed without an exception.
QCoro::Task<void> NftDetailScreen::copyContract()
{
    QPointer<NftDetailScreen> self(this);
    const QString address = m_nft.tokenAddress;
    try {
        auto copySensitiveTextTask = SecureClipboardService::copySensitiveText(address);
        co_await std::move(copySensitiveTextTask);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    // The 60 seconds are part of a fixed text and must be kept in step with the clipboard service
    // by hand. The 4000 ms below are only how long the notice stays on screen.
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                QStringLiteral("Contract copied (auto-clears in 60s)"));
    spec.duration = std::chrono::milliseconds(4000);
    WalletSnackBar::present(self.data(), spec);
}

// The host is looked up before the sheet is created, so no sheet is made when there is nothing to
// show it. The sheet receives the wallet by reference, which is why a null wallet pointer ends the
// call first.
void NftDetailScreen::openSendSheet()
{
    if (!m_wallet) return;
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    m_sheet = host->showSheet(new NftSendSheet(*m_wallet, m_nft));
}

} // namespace corvane
