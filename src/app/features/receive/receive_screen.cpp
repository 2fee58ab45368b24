/*
 * Shows the wallet's receiving address for a chosen network as a QR code and as text, with buttons
 * to copy and share it. loadAddresses() reads the recovery phrase once, lets one resolver per
 * non-EVM family derive its address, takes the EVM address from the wallet state, and then
 * replaces m_addresses as a whole. Taps and wallet changes alter m_selected, m_tokenKey or
 * m_detailsShown, after which sync() writes the widgets from that state. Where the token list may
 * have changed, rebuildTokenField() has to run before sync(), because it may reset the token key
 * that the title is made from. The loads are coroutines that can outlive the page, so they check a
 * QPointer after waiting and before they touch it.
 */
#include "features/receive/receive_screen.h"

#include "core/bitcoin/btc_wallet_service.h"
#include "core/crypto/secret_bytes.h"
#include "core/crypto/secret_text.h"
#include "core/security/secure_clipboard_service.h"
#include "core/security/secure_screen_state_mixin.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "features/history/activity_blocks.h"
#include "platform/haptics.h"
#include "platform/share_service.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/qr_code_view.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/logger.h"
#include "utils/string_extension.h"
#include "utils/wallet_ui_colors.h"

#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvane {

// Stands for the chain's own coin in the token field, where the other entries carry a token
// address as their data. The two are compared as plain strings, so this value must stay unlike an
// address.
const QString ReceiveScreen::kNativeTokenKey = QStringLiteral("__native__");

/// A choice chip of the network card: outlined, filled in the brand colour while selected.
class ReceiveChip : public Pressable {
public:
    ReceiveChip(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setOnTap(std::move(onTap));
        setInkRadius(10);
        setHaptic(HapticKind::selectionClick);
    }
    void setLabel(const QString& label)
    {
        // sync() sets the label at each refresh, so an unchanged text returns before it costs a
        // new layout. A changed one needs updateGeometry(), since the width in sizeHint() comes
        // from the text.
        if (label == text()) return;
        setText(label);
        setAccessibleName(label);
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
        // Leaves 14 px on both sides of the text and 8 px above and below it: a label 30 px wide
        // gives a chip of 58 px. The font measured here must stay the one paintContent() draws
        // with, or the text no longer fits.
        return {fm.horizontalAdvance(text()) + 28, fm.height() + 16};
    }
    // With the minimum equal to the hint, a narrow layout cannot squeeze the chip until its label
    // is cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The screen sets the selection; a tap never clears it.
    void nextCheckState() override {}

    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1 px border inside the widget: on a chip 60 px wide the
        // path runs from 0.5 to 59.5, and the pen centred on it covers 0 to 60.
        const QPainterPath shape = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        p.fillPath(shape, isChecked() ? WalletUiColors::at(t.primary, 0.24) : QColor(Qt::transparent));
        // The ink goes over the fill but under the border and the label, so both stay readable
        // during a press.
        paintInk(p, shape);
        p.setPen(QPen(isChecked() ? t.primary : WalletUiColors::at(t.outline, 0.7), 1));
        p.drawPath(shape);
        p.setFont(t.font(t.labelLarge));
        p.setPen(isChecked() ? t.onSurface : t.onSurfaceVariant);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

/// A rounded pill with an icon and a label in one colour.
class ReceiveStatusChip : public QWidget {
public:
    // Maximum makes the hinted width the upper limit, so the pill hugs its label instead of
    // stretching with the row.
    explicit ReceiveStatusChip(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed); }
    void set(ActivityGlyph glyph, const QString& label, const QColor& color)
    {
        m_glyph = glyph;
        m_label = label;
        m_color = color;
        setAccessibleName(label);
        // The width depends on the label, so the layout is told first; update() is still needed
        // for a change of colour or glyph that leaves the size as it was.
        updateGeometry();
        update();
    }
    QString label() const { return m_label; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelMedium));
        // The 38 px beside the text match paintEvent(): 8 px before the icon, 14 for the icon, 6
        // of gap and 10 after the label. A label of 100 px gives a pill of 138 px, whose text box
        // is 106 px wide. Change the numbers in both places together.
        return {fm.horizontalAdvance(m_label) + 16 + 22, std::max(fm.height(), 16) + 12};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = Theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(WalletUiColors::at(m_color, 0.6), 1));
        p.setBrush(WalletUiColors::at(m_color, 0.14));
        // A radius of half the height turns the short sides into half circles at whatever height
        // the font gives.
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        paintActivityGlyph(p, m_glyph, QRectF(8, (height() - 14) / 2.0, 14, 14), m_color);
        p.setFont(t.font(t.labelMedium.withWeight(600)));
        p.setPen(m_color);
        p.drawText(QRect(28, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }

private:
    ActivityGlyph m_glyph = ActivityGlyph::checkCircle;
    QString m_label;
    QColor m_color;
};

namespace {

// These colours are fixed and do not follow the theme: green and red mark the result in the status
// chips, amber tints the warning card.
constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kAmber = 0xFFF5A623;
constexpr int kQrSize = 200;

ActivityGlyph optionGlyph(const QString& id)
{
    if (id == u"bitcoin") return ActivityGlyph::bitcoin;
    if (id == u"solana") return ActivityGlyph::scatteredDots;
    if (id == u"sui") return ActivityGlyph::connectedLine;
    if (id == u"tron") return ActivityGlyph::lightning;
    // Covers "ethereum" as well as an unknown id, in line with the fallbacks of optionById() and
    // familyOfOption().
    return ActivityGlyph::hexagon;
}

const ReceiveScreen::NetworkOption& optionById(const QString& id)
{
    for (const ReceiveScreen::NetworkOption& option : ReceiveScreen::networkOptions())
        if (option.id == id) return option;
    // Index 1 is the Ethereum entry, so an unknown id is shown as Ethereum. Reordering
    // networkOptions() would silently change this fallback. The returned reference points into a
    // static list, so callers may keep it.
    return ReceiveScreen::networkOptions().at(1);
}

StyledLabel* wrappedLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

/// A stored key as trimmed text; the secret buffer is wiped at once.
QString takeText(std::optional<SecretBytes>& secret)
{
    // Reads through the optional without a check, so callers come here after isBlankSecret() has
    // ruled out a blank key. The returned text is itself a copy of the secret, and the caller has
    // to wipe it on success and on failure alike.
    QString text = QString::fromUtf8(secret->view()).trimmed();
    secret->clear();
    return text;
}

/// The recovery phrase of one load, shared by its resolvers and wiped when the last is done.
struct PhraseRead {
    // Empty while failed is false means that the read worked and gave no phrase. The resolvers
    // then return no address, except the Tron one, which goes on to the EVM key.
    std::optional<SecretBytes> phrase;
    /// The phrase could not be read: whether there is one is unknown.
    bool failed = false;
    ~PhraseRead()
    {
        // Runs as well when loadAddresses() leaves early because the page or the wallet has gone,
        // so that path needs no wiping of its own.
        if (phrase) phrase->clear();
    }
};
using SharedPhrase = std::shared_ptr<PhraseRead>;

/// The phrase as text for a derivation; throws when it could not be read.
std::optional<QString> phraseText(const SharedPhrase& read)
{
    // Throwing keeps "unknown" apart from "no phrase": the error is logged by resolveAlone(),
    // while nullopt is an ordinary result. It also stops resolveTron() from falling through to the
    // EVM key when the wallet may well have a phrase that gives another address.
    if (read->failed) throw StorageError(QStringLiteral("The recovery phrase could not be read"));
    if (!read->phrase) return std::nullopt;
    // Makes a new plain copy at each call, which the calling resolver wipes after its derivation.
    return QString::fromUtf8(read->phrase->view()).trimmed();
}

// A stored Bitcoin key wins over the phrase, and the account index counts for the phrase alone,
// because an imported key stands for a single account. The Solana, Sui and Tron resolvers follow
// the same order, so a change to the order or to the wiping here belongs in those too.
QCoro::Task<std::optional<QString>> resolveBitcoin(std::shared_ptr<VaultService> vault, SharedPhrase read, int index)
{
    const BtcWalletService service;
    auto loadBitcoinPrivateKeyTask = vault->loadBitcoinPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(loadBitcoinPrivateKeyTask);
    if (!isBlankSecret(key)) {
        QString text = takeText(key);
        BtcAccountModel account;
        // The key text must be wiped on both ways out, so a failed import wipes it and then
        // rethrows to resolveAlone(). A malformed stored key therefore ends with no address
        // instead of falling back to the phrase, which could belong to a different account.
        try {
            account = service.importFromPrivateKey(text);
        } catch (...) {
            wipeText(text);
            throw;
        }
        wipeText(text);
        // The imported account carries the private key next to the address. It is wiped before the
        // return, so the address is what leaves this function.
        wipeText(account.privateKeyHex);
        co_return account.address;
    }
    // Reached when no key of its own is stored. A failed phrase read therefore does no harm to a
    // family that has one: it returned above, before this call could throw.
    std::optional<QString> words = phraseText(read);
    if (!words) co_return std::nullopt;
    auto deriveFromMnemonicAsyncTask = service.deriveFromMnemonicAsync(*words, index);
    BtcAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask);
    // Wiped after the await and not before it, because the derivation was started with these words
    // and has to be finished with them first.
    wipeText(*words);
    wipeText(account.privateKeyHex);
    co_return account.address;
}

// Works like resolveBitcoin() with a Base58 key. On Solana the public key itself serves as the
// account's address, so publicKey is returned.
QCoro::Task<std::optional<QString>> resolveSolana(std::shared_ptr<VaultService> vault, SharedPhrase read, int index)
{
    const SolanaWalletService service;
    auto loadSolanaPrivateKeyTask = vault->loadSolanaPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(loadSolanaPrivateKeyTask);
    if (!isBlankSecret(key)) {
        QString text = takeText(key);
        SolanaAccountModel account;
        try {
            account = service.importFromPrivateKeyBase58(text);
        } catch (...) {
            wipeText(text);
            throw;
        }
        wipeText(text);
        wipeText(account.privateKeyBase58);
        co_return account.publicKey;
    }
    std::optional<QString> words = phraseText(read);
    if (!words) co_return std::nullopt;
    auto deriveFromMnemonicAsyncTask = service.deriveFromMnemonicAsync(*words, index);
    SolanaAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask);
    wipeText(*words);
    wipeText(account.privateKeyBase58);
    co_return account.publicKey;
}

// Works like resolveBitcoin(), with the stored key read as Base64 text.
QCoro::Task<std::optional<QString>> resolveSui(std::shared_ptr<VaultService> vault, SharedPhrase read, int index)
{
    const SuiWalletService service;
    auto loadSuiPrivateKeyTask = vault->loadSuiPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(loadSuiPrivateKeyTask);
    if (!isBlankSecret(key)) {
        QString text = takeText(key);
        SuiAccountModel account;
        try {
            account = service.importFromPrivateKeyBase64(text);
        } catch (...) {
            wipeText(text);
            throw;
        }
        wipeText(text);
        wipeText(account.privateKeyBase64);
        co_return account.address;
    }
    std::optional<QString> words = phraseText(read);
    if (!words) co_return std::nullopt;
    auto deriveFromMnemonicAsyncTask = service.deriveFromMnemonicAsync(*words, index);
    SuiAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask);
    wipeText(*words);
    wipeText(account.privateKeyBase64);
    co_return account.address;
}

// Tries three sources in turn: the stored Tron key, the phrase, then the wallet's EVM key. The
// last is reached only when the phrase was read without error and there was none, so a wallet with
// a phrase gets its Tron address from the phrase.
QCoro::Task<std::optional<QString>> resolveTron(std::shared_ptr<VaultService> vault, SharedPhrase read, int index)
{
    const TronWalletService service;
    auto loadTronPrivateKeyTask = vault->loadTronPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(loadTronPrivateKeyTask);
    if (!isBlankSecret(key)) {
        QString text = takeText(key);
        TronAccountModel account;
        try {
            account = service.importFromPrivateKeyHex(text);
        } catch (...) {
            wipeText(text);
            throw;
        }
        wipeText(text);
        wipeText(account.privateKeyHex);
        co_return account.address;
    }
    std::optional<QString> words = phraseText(read);
    if (words) {
        auto deriveFromMnemonicAsyncTask = service.deriveFromMnemonicAsync(*words, index);
        TronAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask);
        wipeText(*words);
        wipeText(account.privateKeyHex);
        co_return account.address;
    }
    // A wallet imported from an EVM key has its Tron account on the same key.
    auto loadPrivateKeyTask = vault->loadPrivateKey();
    std::optional<SecretBytes> evmKey = co_await std::move(loadPrivateKeyTask);
    // The last source is blank too, so the wallet has nothing to make a Tron address from. That is
    // an ordinary outcome and is not logged as an error.
    if (isBlankSecret(evmKey)) co_return std::nullopt;
    QString text = takeText(evmKey);
    // Declared outside the try so that success and failure meet at the one wipeText() below. A
    // failed import leaves it empty, and in contrast to the stored Tron key above the error is not
    // passed on.
    std::optional<QString> address;
    try {
        TronAccountModel account = service.importFromPrivateKeyHex(text);
        wipeText(account.privateKeyHex);
        address = account.address;
    } catch (...) {
        // An EVM key that is no Tron key gives no Tron address.
    }
    wipeText(text);
    co_return address;
}

using Resolver = QCoro::Task<std::optional<QString>> (*)(std::shared_ptr<VaultService>, SharedPhrase, int);

/// One family's resolver on its own: its failure gives no address for that family only.
QCoro::Task<std::optional<QString>> resolveAlone(Resolver resolver, QString family, std::shared_ptr<VaultService> vault,
                                                 SharedPhrase read, int index)
{
    // The arguments are taken by value because a coroutine keeps its parameters in its own frame:
    // references to the caller's temporaries, such as the family name, could dangle after the
    // first suspension. As exceptions end here, loadAddresses() can await the four results without
    // a try of its own.
    try {
        auto resolverTask = resolver(std::move(vault), std::move(read), index);
        std::optional<QString> address = co_await std::move(resolverTask);
        co_return address;
    } catch (...) {
        Logger::error(QStringLiteral("ReceiveScreen: no ") + family + QStringLiteral(" address could be derived"),
                      std::current_exception());
        // To the caller a failure looks the same as a wallet without a key for this family; the
        // log entry is what tells them apart.
        co_return std::nullopt;
    }
}

} // namespace

// The ids tie the page together: they are the keys of m_addresses and m_chips and the input of
// familyOfOption(). The chips appear in this order, and optionById() relies on Ethereum being
// second. Ethereum's warning is empty because sync() builds that text with the name of the current
// network.
const QList<ReceiveScreen::NetworkOption>& ReceiveScreen::networkOptions()
{
    static const QList<NetworkOption> options{
        {QStringLiteral("bitcoin"), QStringLiteral("BTC"), QStringLiteral("Bitcoin"),
         QStringLiteral("Send only BTC to this address. Sending other assets may result in permanent loss.")},
        {QStringLiteral("ethereum"), QStringLiteral("ETH"), QStringLiteral("Ethereum"), QString()},
        {QStringLiteral("solana"), QStringLiteral("SOL"), QStringLiteral("Solana"),
         QStringLiteral("Send only SOL/SPL assets on Solana to this address. Other networks are not supported.")},
        {QStringLiteral("sui"), QStringLiteral("SUI"), QStringLiteral("Sui"),
         QStringLiteral("Send only Sui assets to this address. Cross-network deposits will fail.")},
        {QStringLiteral("tron"), QStringLiteral("TRX"), QStringLiteral("Tron"),
         QStringLiteral("Send only TRX/TRC20 assets on Tron to this address. Avoid sending from other networks.")},
    };
    return options;
}

ChainFamily ReceiveScreen::familyOfOption(const QString& id)
{
    if (id == u"bitcoin") return ChainFamily::bitcoin;
    if (id == u"solana") return ChainFamily::solana;
    if (id == u"sui") return ChainFamily::sui;
    if (id == u"tron") return ChainFamily::tron;
    // Unknown ids count as EVM, matching optionById(), so the address check and the shown name
    // agree on the fallback.
    return ChainFamily::evm;
}

// The code holds the bare address without a URI scheme or an amount, so a wallet that reads plain
// text can use it. extractAddressFromQrPayload() must be able to turn the result back into the
// same address, since sync() compares the two.
QString ReceiveScreen::buildQrPayload(const QString& address) { return address.trimmed(); }

// Accepts a bare address or a payment URI, trying the path first, then the "address" parameter,
// then the whole text. "bitcoin:abc?amount=1" gives "abc" from its path; "pay:?address=abc" has an
// empty path and gives "abc" from the query. Blank input gives an empty string.
QString ReceiveScreen::extractAddressFromQrPayload(const QString& payload)
{
    const QString text = payload.trimmed();
    if (text.isEmpty()) return {};
    const QUrl uri(text, QUrl::StrictMode);
    // A bare address has no scheme, so it is returned here as it stands. This is the way the
    // page's own payloads take.
    if (!uri.isValid() || uri.scheme().isEmpty()) return text;
    const QString path = uri.path().trimmed();
    if (!path.isEmpty()) return path;
    const QString address = QUrlQuery(uri).queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded).trimmed();
    if (!address.isEmpty()) return address;
    return text;
}

QString ReceiveScreen::shortAddress(const QString& address)
{
    if (address.isEmpty()) return QStringLiteral("--");
    // An address of up to 25 characters is shown whole. A longer one, such as an EVM address with
    // its 42 characters, is shortened in the middle.
    if (address.size() <= 25) return address;
    return StringExtension::truncateMiddle(address, 6, 4);
}

int ReceiveScreen::fullScreenQrSize(const QSize& window)
{
    const int room = std::min(window.width() - 32, window.height() - 32);
    // The shorter side of the window decides, less 32 for the edges and 96 for what surrounds the
    // code. A window of 360 x 640 gives 328 - 96 = 232; 800 x 600 gives 472, cut to 320; 250 x 400
    // gives 122, raised to 160 so that the code stays large enough to scan.
    return std::clamp(room - 96, 160, 320);
}

// Builds the cards with empty texts and leaves their content to sync(), so a new widget that
// depends on the state needs a line there as well. The page starts on Ethereum with the native
// coin chosen.
ReceiveScreen::ReceiveScreen(WalletProvider& wallet, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_secure(std::make_unique<SecureScreenStateMixin>()),
      m_vault(std::make_shared<VaultService>()), m_adapters(ChainAdapterRegistry::defaultRegistry()),
      m_selected(QStringLiteral("ethereum")), m_tokenKey(kNativeTokenKey)
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Receive"), inner));

    m_scroll = new WalletScrollArea(inner);
    // A scroll area gets its wheel events through the viewport, so the filter that turns a scroll
    // at the top into a reload has to sit there.
    m_scroll->viewport()->installEventFilter(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    // Header card.
    {
        auto* body = new QWidget;
        m_headerRow = new QHBoxLayout(body);
        m_headerRow->setContentsMargins(0, 0, 0, 0);
        m_headerRow->setSpacing(12);
        auto* tile = new QWidget(body);
        tile->setFixedSize(44, 44);
        // The name limits the style sheet to the tile itself; without the selector the background
        // and the radius would also reach the icon inside it.
        tile->setObjectName(QStringLiteral("optionTile"));
        tile->setStyleSheet(QStringLiteral("#optionTile { background: %1; border-radius: 12px; }")
                                .arg(WalletUiColors::at(t.primary, 0.18).name(QColor::HexArgb)));
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(10, 10, 10, 10);
        m_headerIcon = new ActivityGlyphView(ActivityGlyph::hexagon, 24, t.primary, tile);
        tileLayout->addWidget(m_headerIcon);
        m_headerRow->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new StyledLabel(QString(), t.titleMedium.withWeight(700), body);
        m_title->setObjectName(QStringLiteral("receiveTitle"));
        texts->addWidget(m_title);
        m_networkLine = new StyledLabel(QString(), t.bodyMedium.withColor(muted), body);
        m_networkLine->setObjectName(QStringLiteral("networkName"));
        texts->addWidget(m_networkLine);
        m_headerRow->addLayout(texts, 1);
        column->addWidget(new AppCard(body));
    }

    // Network card.
    {
        auto* body = new QWidget;
        auto* card = new QVBoxLayout(body);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(10);
        card->addWidget(new StyledLabel(QStringLiteral("Network"), t.titleMedium.withWeight(700), body));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        for (const NetworkOption& option : networkOptions()) {
            // The lambda keeps its own copy of the id, because it runs on a later tap, long after
            // this loop has ended.
            const QString id = option.id;
            auto* chip = new ReceiveChip(option.symbol, [this, id] { selectOption(id); }, body);
            chip->setObjectName(QStringLiteral("chip:") + id);
            m_chips.insert(id, chip);
            chips->addWidget(chip);
        }
        chips->addStretch();
        card->addLayout(chips);

        // This block and the Bitcoin one below share the card, and sync() decides which is seen:
        // tokens for Ethereum, the address format for Bitcoin, neither for the other networks.
        m_tokenBlock = new QWidget(body);
        auto* tokenColumn = new QVBoxLayout(m_tokenBlock);
        tokenColumn->setContentsMargins(0, 4, 0, 0);
        tokenColumn->setSpacing(6);
        tokenColumn->addWidget(new StyledLabel(QStringLiteral("Token"), t.labelMedium.withColor(t.onSurfaceVariant),
                                               m_tokenBlock));
        m_tokenField = new QComboBox(m_tokenBlock);
        m_tokenField->setObjectName(QStringLiteral("tokenField"));
        m_tokenField->setPlaceholderText(QStringLiteral("Select token"));
        m_tokenField->setFont(t.font(t.bodyMedium));
        m_tokenField->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; "
                                                   "border-radius: 10px; padding: 8px 12px; }")
                                        .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                             t.textFieldEnabledBorder.name(QColor::HexArgb)));
        connect(m_tokenField, &QComboBox::currentIndexChanged, this, [this](int index) {
            // The signal also fires when code changes the index. Without the flag, the changes
            // made by rebuildTokenField() would come back as user choices, overwrite m_tokenKey
            // and run sync() in the middle of the rebuild. An index below zero means that nothing
            // is selected.
            if (m_syncingTokens || index < 0) return;
            selectToken(m_tokenField->itemData(index).toString());
        });
        tokenColumn->addWidget(m_tokenField);
        card->addWidget(m_tokenBlock);

        m_bitcoinBlock = new QWidget(body);
        auto* btcColumn = new QVBoxLayout(m_bitcoinBlock);
        btcColumn->setContentsMargins(0, 4, 0, 0);
        btcColumn->setSpacing(6);
        btcColumn->addWidget(new StyledLabel(QStringLiteral("Address format"), t.labelMedium.withColor(t.onSurfaceVariant),
                                             m_bitcoinBlock));
        // The single format on offer, so it is checked here and its tap does nothing. It is not
        // put into m_chips, where sync() would uncheck it for not being the selected network.
        auto* segwit = new ReceiveChip(QStringLiteral("SegWit (default)"), [] {}, m_bitcoinBlock);
        segwit->setChecked(true);
        btcColumn->addWidget(segwit, 0, Qt::AlignLeft);
        btcColumn->addWidget(wrappedLabel(QStringLiteral("Taproot and Legacy formats are hidden until full send/receive "
                                                         "support is implemented."),
                                          t.bodySmall.withColor(muted), m_bitcoinBlock));
        card->addWidget(m_bitcoinBlock);
        column->addWidget(new AppCard(body));
    }

    // QR card.
    {
        auto* body = new QWidget;
        auto* card = new QVBoxLayout(body);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(10);
        m_progress = new QProgressBar(body);
        m_progress->setObjectName(QStringLiteral("loadingBar"));
        // An equal minimum and maximum of zero makes Qt show a busy bar without a percentage, as
        // the length of a load is not known.
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setFixedHeight(3);
        m_progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; } "
                                                 "QProgressBar::chunk { background: %2; }")
                                      .arg(WalletUiColors::at(t.primary, 0.2).name(QColor::HexArgb), t.primary.name()));
        card->addWidget(m_progress);
        auto* white = new QWidget(body);
        white->setObjectName(QStringLiteral("qrFrame"));
        white->setStyleSheet(QStringLiteral("#qrFrame { background: white; border-radius: 12px; }"));
        auto* whiteLayout = new QVBoxLayout(white);
        whiteLayout->setContentsMargins(10, 10, 10, 10);
        // Starts without content; sync() gives it the payload once an address is there. Clicks on
        // it reach openFullScreen() through eventFilter().
        m_qr = buildQrCode(QString(), kQrSize, white);
        m_qr->setObjectName(QStringLiteral("receiveQr"));
        m_qr->setCursor(Qt::PointingHandCursor);
        m_qr->installEventFilter(this);
        whiteLayout->addWidget(m_qr);
        card->addWidget(white, 0, Qt::AlignHCenter);
        auto* caption = new StyledLabel(QStringLiteral("Tap QR for fullscreen"), t.bodySmall.withColor(muted), body);
        caption->setAlignment(Qt::AlignHCenter);
        card->addWidget(caption);
        m_addressText = wrappedLabel(QString(), t.bodyMedium, body);
        m_addressText->setObjectName(QStringLiteral("addressText"));
        QFont mono = m_addressText->font();
        mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
        // Lets Qt choose another fixed-width font when neither of the named families is installed.
        mono.setStyleHint(QFont::Monospace);
        m_addressText->setFont(mono);
        m_addressText->setAlignment(Qt::AlignHCenter);
        m_addressText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        card->addWidget(m_addressText);
        m_shortText = new StyledLabel(QString(), t.labelMedium.withColor(muted), body);
        m_shortText->setObjectName(QStringLiteral("shortAddress"));
        m_shortText->setAlignment(Qt::AlignHCenter);
        card->addWidget(m_shortText);
        m_assetLine = wrappedLabel(QString(), t.bodySmall.withColor(muted), body);
        m_assetLine->setObjectName(QStringLiteral("assetLine"));
        m_assetLine->setAlignment(Qt::AlignHCenter);
        card->addWidget(m_assetLine);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        chips->addStretch();
        m_formatChip = new ReceiveStatusChip(body);
        m_formatChip->setObjectName(QStringLiteral("formatChip"));
        m_roundTripChip = new ReceiveStatusChip(body);
        m_roundTripChip->setObjectName(QStringLiteral("roundTripChip"));
        chips->addWidget(m_formatChip);
        chips->addWidget(m_roundTripChip);
        chips->addStretch();
        card->addLayout(chips);
        column->addWidget(new AppCard(body));
    }

    // Warning card.
    {
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new ActivityGlyphView(ActivityGlyph::warning, 22, QColor::fromRgba(kAmber), body), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        m_warningLine = wrappedLabel(QString(), t.bodyMedium.withWeight(700), body);
        m_warningLine->setObjectName(QStringLiteral("warningLine"));
        texts->addWidget(m_warningLine);
        m_detailsText = wrappedLabel(QString(), t.bodySmall, body);
        m_detailsText->setObjectName(QStringLiteral("warningDetails"));
        texts->addWidget(m_detailsText);
        m_detailsToggle = new FilledButton(QStringLiteral("Show details"), [this] {
            // The handler flips the flag and leaves the rest to sync(), which sets the visibility,
            // the button's text and its accessible name together, so they cannot drift apart.
            m_detailsShown = !m_detailsShown;
            sync();
        }, FilledButton::Variant::outlined, body);
        m_detailsToggle->setObjectName(QStringLiteral("detailsToggle"));
        texts->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
        row->addLayout(texts, 1);
        AppCard::Params params;
        params.color = WalletUiColors::at(kAmber, 0.12);
        column->addWidget(new AppCard(body, params));
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Both buttons begin with an empty handler. sync() gives them a real one while there is an
    // address and takes it away again when there is none.
    m_copy = new WalletPrimaryButton(Glyph::copy, QStringLiteral("Copy"), {}, true, content);
    m_copy->setObjectName(QStringLiteral("copyAddress"));
    m_share = new WalletTonalButton(Glyph::share, QStringLiteral("Share"), {}, true, content);
    m_share->setObjectName(QStringLiteral("shareAddress"));
    buttons->addWidget(m_copy, 1);
    buttons->addWidget(m_share, 1);
    column->addLayout(buttons);
    column->addStretch();
    m_scroll->setContent(content);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    // The returned task is dropped on purpose: QCoro tasks start at once and keep running without
    // their handle.
    connect(refreshKey, &QShortcut::activated, this, [this] { reload(); });
    connect(&wallet, &WalletProvider::changed, this, [this] {
        // Comes before sync() because a token that has left the visible list makes this call fall
        // back to the native coin, and the title has to be made from the corrected key.
        rebuildTokenField();
        sync();
    });
    rebuildTokenField();
    sync();
    // Comes last because the coroutine runs straight away up to its first suspension and may get
    // as far as sync(), which needs the widgets above to exist.
    loadAddresses();
}

// Defined here, where SecureScreenStateMixin is a complete type, as the unique_ptr holding it
// needs that to delete it.
ReceiveScreen::~ReceiveScreen() = default;

WalletPageRoute* ReceiveScreen::route(WalletProvider& wallet)
{
    // The page is built when the route calls the factory, and the wallet state may have gone by
    // then. The QPointer turns that case into an exception instead of a dangling reference.
    QPointer<WalletProvider> source(&wallet);
    return new WalletPageRoute(
        [source]() -> QWidget* {
            if (!source) throw std::runtime_error("wallet state is gone");
            return new ReceiveScreen(*source);
        },
        QStringLiteral("receive"));
}

QCoro::Task<void> ReceiveScreen::loaded()
{
    // loadFinished is emitted once, at the end of the first load, so waiting for it afterwards
    // would not end. A later reload() leaves m_loading false, and this then returns at once
    // without waiting for it.
    if (!m_loading) co_return;
    co_await qCoro(this, &ReceiveScreen::loadFinished);
}

QCoro::Task<void> ReceiveScreen::reload()
{
    QPointer<ReceiveScreen> self(this);
    // Held for the whole load so that a burst of wheel events starts one reload and not many. It
    // is separate from m_loading on purpose: during a reload the old address stays on screen and
    // usable, and the loading bar stays hidden.
    m_reloading = true;
    auto loadAddressesTask = loadAddresses();
    co_await std::move(loadAddressesTask);
    // The page may have been closed during the await, and writing the flag then would touch freed
    // memory.
    if (self) m_reloading = false;
}

QCoro::Task<void> ReceiveScreen::loadAddresses()
{
    QPointer<ReceiveScreen> self(this);
    // A guarded copy in the coroutine's own frame: after an await m_wallet can no longer be read,
    // because the page that holds it may be gone.
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) co_return;
    auto read = std::make_shared<PhraseRead>();
    try {
        auto loadHdMnemonicTask = wallet->loadHdMnemonic();
        read->phrase = co_await std::move(loadHdMnemonicTask);
    } catch (...) {
        // Noted instead of thrown, so that the EVM address and the families with a stored key of
        // their own still load.
        read->failed = true;
    }
    if (!self || !wallet) co_return;

    QHash<QString, QString> addresses;
    // Letter case in an EVM address carries just a checksum, so lower case names the same account.
    // Without an address the entry is an empty string, which sync() shows as "No address
    // available".
    addresses.insert(QStringLiteral("ethereum"), wallet->address() ? wallet->address()->toLower() : QString());
    // Read once after the phrase and handed to the four resolvers, so the addresses of one load
    // belong to the same account even if the user switches during it.
    const int index = wallet->currentAccountIndex();
    // Eager tasks: all four run at once and are joined below.
    auto bitcoin = resolveAlone(&resolveBitcoin, QStringLiteral("Bitcoin"), m_vault, read, index);
    // The tasks hold their own shares of the vault and the phrase, so they can finish even if the
    // page is closed meanwhile. Since they overlap, the joined wait lasts about as long as the
    // slowest one, not the sum.
    auto solana = resolveAlone(&resolveSolana, QStringLiteral("Solana"), m_vault, read, index);
    auto sui = resolveAlone(&resolveSui, QStringLiteral("Sui"), m_vault, read, index);
    auto tron = resolveAlone(&resolveTron, QStringLiteral("Tron"), m_vault, read, index);
    const std::optional<QString> btcAddress = co_await std::move(bitcoin);
    const std::optional<QString> solAddress = co_await std::move(solana);
    const std::optional<QString> suiAddress = co_await std::move(sui);
    const std::optional<QString> tronAddress = co_await std::move(tron);
    // Gives up this function's share of the phrase as soon as the resolvers have ended, instead of
    // keeping the secret in memory through the refresh and the signals below.
    read.reset();
    addresses.insert(QStringLiteral("bitcoin"), btcAddress.value_or(QString()));
    addresses.insert(QStringLiteral("solana"), solAddress.value_or(QString()));
    addresses.insert(QStringLiteral("sui"), suiAddress.value_or(QString()));
    addresses.insert(QStringLiteral("tron"), tronAddress.value_or(QString()));
    // The awaits above used local values, so this is the point where the page is needed again. If
    // it has been closed, the results are dropped.
    if (!self) co_return;
    m_addresses = std::move(addresses);
    const bool first = m_loading;
    // Must be cleared before sync(), which shows no address while it is set. The signals come
    // after that, so a listener finds the new addresses and finished widgets.
    m_loading = false;
    sync();
    Q_EMIT addressesChanged();
    if (first) Q_EMIT loadFinished();
}

void ReceiveScreen::selectOption(const QString& id)
{
    m_selected = id;
    // The token and the opened details belong to the network just left. After choosing a token and
    // visiting Solana, a return to Ethereum therefore starts at the native coin with the details
    // hidden.
    m_tokenKey = kNativeTokenKey;
    m_detailsShown = false;
    rebuildTokenField();
    sync();
}

void ReceiveScreen::selectToken(const QString& key)
{
    // An entry without data counts as the native coin, so m_tokenKey is not left empty by a choice
    // in the field.
    m_tokenKey = key.isEmpty() ? kNativeTokenKey : key;
    sync();
}

bool ReceiveScreen::isEvmView() const
{
    // True when the Ethereum option is chosen and the wallet's current chain is an EVM one. With a
    // Solana chain current it is false, and the page shows plain "Ethereum" and "ETH". It also
    // checks m_wallet, so callers may use the pointer after a true result.
    return m_selected == u"ethereum" && m_wallet && m_wallet->currentChain().chainFamily == ChainFamily::evm;
}

QString ReceiveScreen::networkName() const
{
    return isEvmView() ? m_wallet->currentChain().name : optionById(m_selected).name;
}

QString ReceiveScreen::badgeSymbol() const
{
    return isEvmView() ? m_wallet->currentChain().symbol.toUpper() : optionById(m_selected).symbol;
}

QString ReceiveScreen::tokenTitle() const
{
    const NetworkOption& option = optionById(m_selected);
    if (m_selected != u"ethereum") return option.symbol;
    // With another family selected in wallet state, its coin and tokens are not EVM assets:
    // the EVM address is offered for Ether only.
    if (!isEvmView()) return option.symbol;
    if (m_tokenKey != kNativeTokenKey) {
        // Compared without regard to case, because the same token address may be written with or
        // without checksum capitals. If the token is no longer visible, the loop finds nothing and
        // the chain's own symbol is used.
        for (const TokenModel& row : m_wallet->visibleTokenAssets())
            if (!row.isNative && row.address.compare(m_tokenKey, Qt::CaseInsensitive) == 0) return row.symbol;
    }
    return m_wallet->currentChain().symbol;
}

void ReceiveScreen::rebuildTokenField()
{
    if (!m_wallet) return;
    // Set from clear() until the index is chosen, so that the signal handler in the constructor
    // ignores the changes in between.
    m_syncingTokens = true;
    m_tokenField->clear();
    const bool evm = isEvmView();
    // The native coin goes in first, which is why index 0 can serve as the default choice below.
    m_tokenField->addItem(evm ? m_wallet->currentChain().symbol : optionById(QStringLiteral("ethereum")).symbol,
                          kNativeTokenKey);
    bool listed = m_tokenKey == kNativeTokenKey;
    if (evm) {
        for (const TokenModel& row : m_wallet->visibleTokenAssets()) {
            if (row.isNative) continue;
            m_tokenField->addItem(row.symbol + QStringLiteral(" \u2022 ") + row.name, row.address);
            if (row.address.compare(m_tokenKey, Qt::CaseInsensitive) == 0) listed = true;
        }
    }
    // A token hidden or removed meanwhile: the field shows the native coin, as the title does.
    if (!listed) m_tokenKey = kNativeTokenKey;
    int current = 0;
    // Looks the key up among the entries just added instead of remembering the old index, which
    // may now belong to another token. A key that was third and is now second gives index 1.
    for (int i = 0; i < m_tokenField->count(); ++i)
        if (m_tokenField->itemData(i).toString().compare(m_tokenKey, Qt::CaseInsensitive) == 0) current = i;
    m_tokenField->setCurrentIndex(current);
    m_syncingTokens = false;
}

// Works out the whole page from the current state and may be called repeatedly, so a method that
// changes the state calls it instead of setting widgets itself.
void ReceiveScreen::sync()
{
    if (!m_wallet) return;
    const AppTheme& t = Theme::current();
    const NetworkOption& option = optionById(m_selected);
    const bool evmOption = m_selected == u"ethereum";
    const QString address = selectedAddress();
    // False during the first load and for a family without an address. The code, the texts, the
    // chips and the buttons below depend on this one value, so they agree with one another.
    const bool hasAddress = !m_loading && !address.isEmpty();
    const QString payload = buildQrPayload(address);
    // Reads the payload back the way a scanner would: "0xab" becomes the payload "0xab" and comes
    // back as "0xab", which counts as a match. This tests the text put into the code, not the
    // drawn image.
    const QString extracted = extractAddressFromQrPayload(payload);
    const bool formatValid = hasAddress && m_adapters.adapterForFamily(familyOfOption(m_selected))->validateAddress(extracted);
    const bool roundTrip = hasAddress && extracted.compare(address, Qt::CaseInsensitive) == 0;
    const QString title = tokenTitle();
    const QString network = networkName();

    m_headerIcon->setGlyph(optionGlyph(m_selected));
    m_title->setText(QStringLiteral("Receive ") + title);
    m_networkLine->setText(network);
    const QString badge = badgeSymbol();
    // The badge is replaced when its symbol changes, for instance after a switch of chain, and
    // kept otherwise. Deleting the old one also takes it out of the row; on the first run it is
    // null and the delete does nothing.
    if (!m_badge || m_badge->displayedText() != badge.toUpper()) {
        delete m_badge;
        m_badge = new ChainBadge(badge, true, m_title->parentWidget());
        m_badge->setObjectName(QStringLiteral("receiveBadge"));
        m_headerRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    }

    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) {
        // This is what marks a chip as selected, as a tap leaves the chip's own check state alone.
        it.value()->setChecked(it.key() == m_selected);
        if (it.key() == u"ethereum") {
            const bool evmChain = m_wallet->currentChain().chainFamily == ChainFamily::evm;
            // The Ethereum chip stands for whichever EVM chain is current: with a chain whose
            // symbol is "bnb" it reads "BNB". With a chain of another family current it goes back
            // to "ETH".
            it.value()->setLabel(evmChain ? m_wallet->currentChain().symbol.toUpper() : optionById(it.key()).symbol);
        }
    }
    m_tokenBlock->setVisible(evmOption);
    m_bitcoinBlock->setVisible(m_selected == u"bitcoin");

    m_progress->setVisible(m_loading);
    // Clearing the code matters when the user moves to a family without an address: the previous
    // network's QR code would otherwise stay on screen and could be scanned for the wrong one.
    m_qr->setText(hasAddress ? payload : QString());
    m_addressText->setText(hasAddress ? address : QStringLiteral("No address available"));
    m_addressText->setTextStyle(hasAddress ? t.bodyMedium : t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)));
    m_shortText->setText(hasAddress ? shortAddress(address) : QStringLiteral("--"));
    m_assetLine->setText(QStringLiteral("Asset: ") + title + QStringLiteral(" \u2022 Network: ") + option.name);
    if (formatValid) {
        m_formatChip->set(ActivityGlyph::checkCircle, QStringLiteral("Address format valid"), QColor::fromRgba(kGreen));
    } else {
        m_formatChip->set(ActivityGlyph::errorMark, QStringLiteral("Address format invalid"), QColor::fromRgba(kRed));
    }
    if (roundTrip) {
        m_roundTripChip->set(ActivityGlyph::qrCode, QStringLiteral("QR roundtrip ok"), t.primary);
    } else {
        m_roundTripChip->set(ActivityGlyph::qrCode, QStringLiteral("QR payload mismatch"), QColor::fromRgba(kRed));
    }

    m_warningLine->setText(evmOption ? QStringLiteral("Send only assets on ") + network + QStringLiteral(" to this address.")
                                     : QStringLiteral("Only send ") + option.symbol + QStringLiteral(" assets on ") +
                                           option.name + u'.');
    m_detailsText->setText(evmOption ? QStringLiteral("This is your EVM address. Make sure the sender uses ") + network +
                                           QStringLiteral(". If you deposit on a different EVM network, switch networks "
                                                          "in the wallet to view and use the funds.")
                                     : option.familyWarning);
    m_detailsText->setVisible(m_detailsShown);
    m_detailsToggle->setText(m_detailsShown ? QStringLiteral("Hide details") : QStringLiteral("Show details"));
    m_detailsToggle->setAccessibleName(m_detailsToggle->text());
    m_detailsToggle->updateGeometry();

    m_copy->setOnPressed(hasAddress ? std::function<void()>([this] { copyAddress(); }) : std::function<void()>());
    m_share->setOnPressed(hasAddress ? std::function<void()>([this] { shareAddress(); }) : std::function<void()>());
}

QCoro::Task<void> ReceiveScreen::copyAddress()
{
    const QString address = selectedAddress();
    // The buttons have no handler in this state, but the method checks for itself so that it does
    // not depend on how it was called.
    if (m_loading || address.isEmpty()) co_return;
    QPointer<ReceiveScreen> self(this);
    Haptics::instance().lightImpact();
    try {
        auto copyAddressTask = SecureClipboardService::copyAddress(address);
        co_await std::move(copyAddressTask);
    } catch (...) {
        // A failed copy ends without a message, so the snack bar below does not announce an
        // address that was not copied.
        co_return;
    }
    if (self) WalletSnackBar::info(this, QStringLiteral("Address copied. Clipboard will be cleared in 60s."));
}

QCoro::Task<void> ReceiveScreen::shareAddress()
{
    const QString address = selectedAddress();
    if (m_loading || address.isEmpty()) co_return;
    QPointer<ReceiveScreen> self(this);
    const QString title = tokenTitle();
    // The text is complete before the await, so a change of network while sharing cannot mix two
    // networks. With Solana selected it reads "Receive SOL on Solana:" and has the address on the
    // next line.
    const QString text = QStringLiteral("Receive ") + title + QStringLiteral(" on ") + optionById(m_selected).name +
                         QStringLiteral(":\n") + address;
    ShareService& share = ShareService::instance();
    bool done = false;
    try {
        auto shareTextTask = share.shareText(text, QStringLiteral("Receive ") + title);
        done = co_await std::move(shareTextTask);
    } catch (...) {
        done = false;
    }
    // Told only where the service puts the text on the clipboard in place of a share sheet, as the
    // user would otherwise see no effect of the tap. A failed share leaves done false and shows
    // nothing.
    if (self && done && share.copiesTextInstead()) {
        WalletSnackBar::info(this, QStringLiteral("There is no share sheet here: the address was copied to the "
                                                  "clipboard."));
    }
}

void ReceiveScreen::openFullScreen()
{
    const QString address = selectedAddress();
    OverlayHost* host = OverlayHost::of(this);
    // Without an overlay host above the page there is nowhere to show the dialog, so the tap has
    // no effect.
    if (m_loading || address.isEmpty() || !host) return;
    const AppTheme& t = Theme::current();
    const int side = fullScreenQrSize(host->size());
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("fullScreenQr"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#fullScreenQr { background: black; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addStretch();
    auto* white = new QWidget(content);
    white->setObjectName(QStringLiteral("fullScreenQrFrame"));
    white->setStyleSheet(QStringLiteral("#fullScreenQrFrame { background: white; border-radius: 12px; }"));
    auto* whiteLayout = new QVBoxLayout(white);
    whiteLayout->setContentsMargins(12, 12, 12, 12);
    auto* qr = buildQrCode(buildQrPayload(address), side, white);
    qr->setObjectName(QStringLiteral("fullScreenQrCode"));
    whiteLayout->addWidget(qr);
    column->addWidget(white, 0, Qt::AlignHCenter);
    auto* name = new StyledLabel(optionById(m_selected).name, t.titleMedium.withWeight(700), content);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    // The overlay is looked up at the time of the click, because the content is not yet inside one
    // when the button is made.
    auto* close = new FilledButton(QStringLiteral("Close"), [content] {
        if (Overlay* overlay = Overlay::of(content)) overlay->close();
    }, FilledButton::Variant::outlined, content);
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addStretch();
    // The 72 px are the 24 px margins and the 12 px frame on both sides of the code. The 160 px
    // cover the vertical margins and frame, 68 in total, and leave 92 for the name, the button and
    // the gaps. A code of 320 px asks for 392 x 480.
    content->setMinimumSize(side + 72, side + 160);
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.maxWidth = 0;
    options.maxHeightFraction = 1.0;
    host->showDialog(content, options);
}

bool ReceiveScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_qr && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) openFullScreen();
    } else if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        // A desktop has no drag to pull with: scrolling up while already at the top reloads.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // A positive delta means scrolling up, and a bar at zero means that there is nothing left
        // to scroll. While a reload runs, further wheel steps are ignored; otherwise one turn of
        // the wheel would start several loads.
        if (wheel->angleDelta().y() > 0 && m_scroll->verticalScrollBar()->value() == 0 && !m_reloading) reload();
    }
    // Events are passed on even when they were acted upon, so the wheel still scrolls and the QR
    // view still gets its mouse release.
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
