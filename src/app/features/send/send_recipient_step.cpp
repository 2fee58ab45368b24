/*
 * Builds the recipient page of the send wizard with its poisoning banner and address book sheet,
 * and holds the plain address functions behind their texts. setView takes a complete view,
 * compares it with the last one and rebuilds just the lists that changed. Taps on rows, chips and
 * buttons leave through callbacks and change nothing here themselves. Edits of the field pass
 * through a validator that strips invisible characters. The constructor creates each block once;
 * setView and the rebuild methods then fill, show or hide those blocks.
 */
#include "features/send/send_recipient_step.h"

#include "core/validation/address_validation.h"
#include "features/contacts/contact_icons.h"
#include "features/send/send_input_policy.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QValidator>
#include <QVBoxLayout>

namespace corvane {

// ---- address functions ---------------------------------------------------------------------

namespace send_recipient {

// Keeps 8 characters in front and 6 at the end, 17 with the dots, so a 42-character address reads
// like "0x123456...abcdef". Text of up to 16 characters stays whole.
QString shortAddress(const QString& text)
{
    if (text.size() <= 16) return text;
    return text.left(8) + QStringLiteral("...") + text.right(6);
}

// True for "0x" followed by zeros alone, whatever their number: "0x0" passes as well as the full
// 42-character form. A bare "0x" fails, as there is no digit to judge.
bool isBurnAddress(const QString& address)
{
    const QString value = address.trimmed().toLower();
    if (!value.startsWith(QLatin1String("0x")) || value.size() <= 2) return false;
    for (qsizetype i = 2; i < value.size(); ++i) {
        if (value.at(i) != u'0') return false;
    }
    return true;
}

QString labelAddress(const QString& address)
{
    return isBurnAddress(address) ? QStringLiteral("\U0001F525 Burn address") : shortAddress(address);
}

// Names a mismatch when the text is valid for some other family. Whether it is valid for the
// chain's own family is not consulted, and text that fits no family gives nullopt, so a half-typed
// address draws no network message.
std::optional<QString> isLikelyWrongNetwork(const QString& address, qint64 chainId)
{
    const QString value = address.trimmed();
    if (value.isEmpty()) return std::nullopt;
    const bool evm = AddressValidation::isValidEvmAddress(value);
    // Testnet forms count too, so a Bitcoin testnet address is also recognised as foreign on the
    // other chains.
    const bool bitcoin = AddressValidation::isValidBitcoinAddress(value, BitcoinNetwork::mainnet) ||
                         AddressValidation::isValidBitcoinAddress(value, BitcoinNetwork::testnet);
    const bool tron = AddressValidation::isValidTronAddress(value);
    const bool sui = AddressValidation::isValidSuiAddress(value);
    const bool solana = AddressValidation::isValidSolanaAddress(value);
    const auto differentFrom = [](const char* network) {
        return QStringLiteral("Address looks like a different network than %1.").arg(QLatin1String(network));
    };
    // Sui and EVM addresses are both "0x" hex texts. The Sui case and the default case leave each
    // other's format out, so neither reports the other; the remaining cases test all four foreign
    // families.
    switch (chainId) {
    case send_chain::sui:
        if (bitcoin || solana || tron) return differentFrom("Sui");
        return std::nullopt;
    case send_chain::tron:
        if (evm || bitcoin || solana || sui) return differentFrom("Tron");
        return std::nullopt;
    case send_chain::solana:
        if (evm || bitcoin || tron || sui) return differentFrom("Solana");
        return std::nullopt;
    case send_chain::bitcoin:
        if (evm || tron || solana || sui) return differentFrom("Bitcoin");
        return std::nullopt;
    // Chain ids without a case of their own are treated as EVM, and the message says "Ethereum"
    // for each of them.
    default:
        if (bitcoin || solana || tron) return differentFrom("Ethereum");
        return std::nullopt;
    }
}

QString addressFormatHint(const SendAsset& asset)
{
    if (asset.erc20Address) return QStringLiteral("0x\u2026 (42 hex chars, Ethereum)");
    switch (asset.chainId) {
    case send_chain::sui: return QStringLiteral("0x\u2026 (64 hex chars)");
    case send_chain::tron: return QStringLiteral("T\u2026 (34 base58 chars)");
    case send_chain::solana: return QStringLiteral("Base58 (32-byte public key)");
    case send_chain::bitcoin: return QStringLiteral("bc1\u2026 / 1\u2026 / 3\u2026 (native or legacy)");
    default: return QStringLiteral("0x\u2026 (42 hex chars)");
    }
}

QString fieldHint(const SendAsset& asset)
{
    if (asset.isEvm()) return QStringLiteral("0x\u2026 address or ENS name");
    if (asset.chainId == send_chain::solana) return QStringLiteral("Solana address or SNS name");
    return QStringLiteral("Enter ") + asset.symbol + QStringLiteral(" recipient address");
}

// Joins the network's label, the format hint and the name service, for example "Solana • Base58
// (32-byte public key) • SNS supported". Chains that are neither EVM nor Solana end after the
// format hint.
QString helpLine(const SendAsset& asset)
{
    QString line = asset.networkLabel + QStringLiteral(" \u2022 ") + addressFormatHint(asset);
    if (asset.isEvm()) {
        line += QStringLiteral(" \u2022 ENS supported");
    } else if (asset.chainId == send_chain::solana) {
        line += QStringLiteral(" \u2022 SNS supported");
    }
    return line;
}

// Collects contacts first and recents second, then cuts the list to five. Contacts match by label
// or address, recents by address alone, and the query may stand anywhere in the text. With four
// matching contacts and three other matching recents, the result is the four contacts and the
// first recent.
QList<RecipientSuggestion> matchingSuggestions(const QString& text, const QList<WalletContactModel>& contacts,
                                               const QList<RecentRecipientModel>& recents)
{
    constexpr qsizetype kMaxRows = 5;
    const QString query = text.trimmed().toLower();
    QList<RecipientSuggestion> rows;
    // An empty query is contained in every text, so without this return a blank field would list
    // all entries.
    if (query.isEmpty()) return rows;
    QSet<QString> seen;
    // The first row for an address stays. As contacts are added before recents, an address found
    // in both lists keeps its contact label and icon.
    const auto add = [&](RecipientSuggestion row) {
        const QString key = row.address.toLower();
        if (seen.contains(key)) return;
        seen.insert(key);
        rows.append(std::move(row));
    };
    for (const WalletContactModel& contact : contacts) {
        if (contact.label.toLower().contains(query) || contact.address.toLower().contains(query)) {
            add({contact.address, contact.label, contact.address, true});
        }
    }
    for (const RecentRecipientModel& recent : recents) {
        if (recent.address.toLower().contains(query)) {
            add({recent.address, shortAddress(recent.address), recent.address, false});
        }
    }
    // Cut only after both passes, so the order of the passes decides which rows survive.
    if (rows.size() > kMaxRows) rows.resize(kMaxRows);
    return rows;
}

// Runs on each edit. While nothing is stripped the cursor stays where the user put it, so typing
// in the middle of an address works. Once something is removed the cursor goes to the end: seven
// characters with one zero-width space among them become six, with the cursor at 6.
QString formatRecipientEdit(const QString& newText, int& cursor)
{
    QString sanitized = sanitizePastedAddress(newText);
    // The old position counts characters that are now gone and could lie beyond the shortened
    // text.
    if (sanitized != newText) cursor = static_cast<int>(sanitized.size());
    return sanitized;
}

} // namespace send_recipient

namespace {

/// Passes every edit of the recipient field through `formatRecipientEdit`.
class RecipientEditFilter : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit takes over the changes a validator makes to the text and the position, which is
    // how the cleaned text gets into the field. Acceptable is returned for any input, so no edit
    // is blocked; a bad address is reported through the view's error text instead.
    State validate(QString& input, int& pos) const override
    {
        input = send_recipient::formatRecipientEdit(input, pos);
        return Acceptable;
    }
};

/// A small outlined chip with an icon and a label.
class RecipientChip : public Pressable {
public:
    RecipientChip(UiIcon icon, QString text, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent), m_icon(std::move(icon)), m_text(std::move(text))
    {
        // The label is read from the member because the parameter has already been moved from.
        setText(m_text);
        setOnTap(std::move(onTap));
        setInkRadius(16);
        setFont(Theme::current().font(Theme::current().labelMedium));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Padding 12, icon 16, gap 6, the label and padding 12: a label 50 px wide gives a chip of
        // 96 by 32. paintContent uses the same numbers, with the text starting at 34 and 46 px
        // taken off the width, so both must be changed together.
        return {12 + 16 + 6 + metrics.horizontalAdvance(m_text) + 12, 32};
    }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of half a pixel centres the 1 px outline on whole pixels and keeps it inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(WalletUiColors::at(t.outline, 0.7), 1));
        p.setBrush(WalletUiColors::at(t.surfaceContainerHighest, 0.3));
        p.drawRoundedRect(box, 16, 16);
        // Painted after the fill and before icon and label, so the ink covers the background but
        // not the content.
        paintInk(p);
        m_icon.paint(p, QRectF(12, (height() - 16) / 2.0, 16, 16), WalletUiColors::primary());
        p.setPen(t.onSurface);
        p.setFont(font());
        p.drawText(QRectF(34, 0, width() - 46, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    UiIcon m_icon;
    QString m_text;
};

/// One dense suggestion row: icon, title and the full address below it.
class SuggestionRow : public Pressable {
public:
    // The height is fixed at 48 px because the two text lines are painted at set offsets: the
    // title from 5 to 25, the address from 25 to 43.
    SuggestionRow(const RecipientSuggestion& suggestion, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent), m_suggestion(suggestion)
    {
        setText(suggestion.title);
        setOnTap(std::move(onTap));
        setInkRadius(10);
        setMinimumHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {240, 48}; }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        paintInk(p);
        const UiIcon icon = m_suggestion.isContact ? contact_icons::verifiedUser() : contact_icons::history();
        icon.paint(p, QRectF(8, (height() - 20) / 2.0, 20, 20), t.onSurfaceVariant);
        const qreal left = 40;
        // Icon margin 8, icon 20 and a gap of 12 give the left edge of 40. A row 240 px wide
        // leaves 192 px for text; one narrower than 48 px would give a negative width without the
        // lower bound.
        const qreal textWidth = std::max<qreal>(0, width() - left - 8);
        const QFont titleFont = t.font(t.bodyMedium);
        const QFont subtitleFont = t.font(t.bodySmall);
        p.setFont(titleFont);
        p.setPen(t.onSurface);
        p.drawText(QRectF(left, 5, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(m_suggestion.title, Qt::ElideRight, int(textWidth)));
        p.setFont(subtitleFont);
        p.setPen(QColor::fromRgba(WalletUiColors::muted));
        // The address is shortened in the middle so that its start and its end, the parts people
        // compare, both stay readable. The title above loses its end instead.
        p.drawText(QRectF(left, 25, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(subtitleFont).elidedText(m_suggestion.subtitle, Qt::ElideMiddle, int(textWidth)));
    }

private:
    RecipientSuggestion m_suggestion;
};

/// A small painted icon in a fixed colour.
class IconMark : public QWidget {
public:
    IconMark(UiIcon icon, QColor color, int size, QWidget* parent)
        : QWidget(parent), m_icon(std::move(icon)), m_color(color)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_icon.paint(p, QRectF(rect()), m_color);
    }

private:
    UiIcon m_icon;
    QColor m_color;
};

// Empties a layout for a rebuild. takeAt passes ownership of the item to the caller, and deleting
// an item does not delete its widget, so the two are released separately. Stretches have no widget
// and are just deleted. Rows must be added as widgets: the content of a directly nested layout
// would not be hidden.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone from the view at once; deleted on the next turn (it may be mid-tap).
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// ---- poisoning banner ----------------------------------------------------------------------

/// "Label: address", the address wrapped by character where it must, differing positions in
/// the error colour and extra bold.
class RecipientPoisoningBanner::DiffLine : public QWidget {
public:
    DiffLine(QString label, QColor color, QWidget* parent) : QWidget(parent), m_label(std::move(label)), m_color(color)
    {
        // The address wraps, so the height depends on the width, and the parent layout has to ask
        // for it through heightForWidth.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The diff positions count from 0 within the address. The banner passes the same list to both
    // lines, so equal positions are marked in each.
    void setAddress(QString address, QList<int> diff)
    {
        m_address = std::move(address);
        m_diff = QSet<int>(diff.begin(), diff.end());
        // A longer address may need more lines, so the parent layout must measure again. update()
        // is still needed, as new text of the same height causes no resize and hence no repaint.
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // Measuring is the painting routine without a painter. With one routine for both, the reserved
    // height and the drawn lines cannot drift apart.
    int heightForWidth(int width) const override { return layoutGlyphs(width, nullptr); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(120)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        layoutGlyphs(width(), &p);
    }

private:
    QFont plainFont() const { return Theme::current().font(Theme::current().bodySmall); }
    QFont strongFont() const
    {
        QFont f = plainFont();
        f.setWeight(QFont::ExtraBold);
        return f;
    }

    /// Places (and with a painter draws) the label and each character; gives the height used.
    int layoutGlyphs(int width, QPainter* p) const
    {
        // The address is set character by character, since the font can change at each position
        // and an address has no spaces to wrap at. Bold characters are measured with the bold
        // metrics; otherwise they would run into their neighbours.
        const QFont plain = plainFont();
        const QFont strong = strongFont();
        const QFontMetrics plainMetrics(plain);
        const QFontMetrics strongMetrics(strong);
        // The taller of the two fonts sets the line height, so a line does not change its height
        // with the number of marked characters.
        const int lineHeight = std::max(plainMetrics.height(), strongMetrics.height());
        const QString head = m_label + QStringLiteral(": ");
        int x = plainMetrics.horizontalAdvance(head);
        int y = 0;
        if (p) {
            p->setFont(plain);
            p->setPen(m_color);
            p->drawText(QPoint(0, plainMetrics.ascent()), head);
        }
        // Wrapped lines start below the first address character, not below the label.
        const int indent = x;
        for (qsizetype i = 0; i < m_address.size(); ++i) {
            const bool differs = m_diff.contains(static_cast<int>(i));
            const QFontMetrics& metrics = differs ? strongMetrics : plainMetrics;
            const QString glyph = m_address.mid(i, 1);
            const int advance = metrics.horizontalAdvance(glyph);
            // The second condition lets a character stand at the start of a line even if it is too
            // wide, which avoids adding empty lines in a very narrow widget. With width 100,
            // indent 60 and 8 px per character, five characters fill 60 to 100 and the sixth
            // wraps.
            if (x + advance > width && x > indent) {
                x = indent;
                y += lineHeight;
            }
            if (p) {
                p->setFont(differs ? strong : plain);
                p->setPen(differs ? QColor::fromRgba(WalletUiColors::error) : m_color);
                // Plain and bold characters use the plain ascent, so they share one baseline.
                p->drawText(QPoint(x, y + plainMetrics.ascent()), glyph);
            }
            x += advance;
        }
        // y is the top of the last line, so one more line height completes the total. An empty
        // address still takes one line, for the label.
        return y + lineHeight;
    }

    QString m_label;
    QColor m_color;
    QString m_address;
    // Kept as a set because it is asked once for each character on every measurement and repaint.
    // Positions past the end of the address are never looked up and so do no harm when the two
    // addresses differ in length.
    QSet<int> m_diff;
};

RecipientPoisoningBanner::RecipientPoisoningBanner(QWidget* parent) : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new IconMark(Glyph::warningAmber, QColor::fromRgba(WalletUiColors::warning), 20, this), 0,
                   Qt::AlignTop);
    m_message = new StyledLabel(QString(), t.bodyMedium.withWeight(700), this);
    m_message->setObjectName(QStringLiteral("poisoningMessage"));
    m_message->setWordWrap(true);
    top->addWidget(m_message, 1);
    column->addLayout(top);
    m_enteredLine = new DiffLine(QStringLiteral("Entered"), t.onSurface, this);
    m_enteredLine->setObjectName(QStringLiteral("poisoningEntered"));
    m_knownLine = new DiffLine(QStringLiteral("Known"), QColor::fromRgba(WalletUiColors::muted), this);
    m_knownLine->setObjectName(QStringLiteral("poisoningKnown"));
    column->addWidget(m_enteredLine);
    column->addWidget(m_knownLine);
    setObjectName(QStringLiteral("recipientPoisoningBanner"));
    // An explicitly hidden child stays hidden when its parent is shown, so the banner appears only
    // once setSignal has something to report.
    hide();
}

// Shows the banner for a suspicious signal that names a known address, and otherwise clears and
// hides it. It can be called with the same signal again, as each call sets all texts anew.
void RecipientPoisoningBanner::setSignal(const std::optional<AddressPoisoningSignal>& signal,
                                         const QString& recipientText)
{
    // All four conditions are needed: without a known address there is nothing to compare with, so
    // even a suspicious signal leaves the banner hidden.
    const bool shows = signal && signal->isSuspicious && signal->matchedAddress && !signal->matchedAddress->isEmpty();
    if (!shows) {
        m_signal.reset();
        m_entered.clear();
        m_known.clear();
        hide();
        return;
    }
    m_signal = signal;
    m_known = *signal->matchedAddress;
    const QString candidate = signal->candidate.value_or(QString());
    // The field may hold a name instead of an address, so the signal's own candidate comes first
    // and the field's text serves when there is none.
    m_entered = candidate.isEmpty() ? recipientText : candidate;
    // messageText reads m_signal and m_known, so both must be set before this call.
    m_message->setText(messageText());
    m_enteredLine->setAddress(m_entered, signal->diffIndices);
    m_knownLine->setAddress(m_known, signal->diffIndices);
    show();
}

// Names the known address by its label with the address in brackets, as in "Alice (0x12...)" but
// with the address in full. A missing and an empty label are treated alike and leave the address
// alone.
QString RecipientPoisoningBanner::messageText() const
{
    if (!m_signal) return {};
    const QString label = m_signal->matchedLabel.value_or(QString());
    const QString known = label.isEmpty() ? m_known : label + QStringLiteral(" (") + m_known + u')';
    return QStringLiteral("This address looks similar to ") + known +
           QStringLiteral(" but is different. It may be a poisoned address. Double-check every character before "
                          "proceeding.");
}

void RecipientPoisoningBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor amber = QColor::fromRgba(WalletUiColors::warning);
    p.setPen(QPen(WalletUiColors::at(amber, 0.6), 1));
    // The fill is mostly transparent, so the page's background shows through; the child widgets
    // are painted on top of it.
    p.setBrush(WalletUiColors::at(amber, 0.14));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- address book sheet --------------------------------------------------------------------

RecipientAddressBookSheet::RecipientAddressBookSheet(const QList<WalletContactModel>& contacts,
                                                     const QList<RecentRecipientModel>& recents,
                                                     std::function<void(const QString&)> onChoose, QWidget* parent)
    : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    setObjectName(QStringLiteral("recipientAddressBookSheet"));
    // Has no parent yet. It is filled first and then handed to the scroll area by setContent.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* handle = new QWidget(body);
    handle->setObjectName(QStringLiteral("sheetDragHandle"));
    handle->setFixedSize(40, 4);
    handle->setAutoFillBackground(true);
    QPalette handlePalette = handle->palette();
    handlePalette.setColor(QPalette::Window, WalletUiColors::at(t.onSurfaceVariant, 0.4));
    handle->setPalette(handlePalette);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(new StyledLabel(QStringLiteral("Address Book"), t.titleMedium.withWeight(700), body));
    // One function object is shared by all rows instead of being copied into each. It may be
    // empty, so the rows test it before calling.
    auto choose = std::make_shared<std::function<void(const QString&)>>(std::move(onChoose));
    const auto addRow = [&](const RecipientSuggestion& suggestion) {
        // Copied because the suggestion is a temporary at the calls below, while the tap handler
        // lives as long as its row.
        const QString address = suggestion.address;
        auto* row = new SuggestionRow(suggestion, [choose, address] { if (*choose) (*choose)(address); }, body);
        row->setObjectName(suggestion.isContact ? QStringLiteral("addressBookContact")
                                                : QStringLiteral("addressBookRecent"));
        column->addWidget(row);
    };
    const TextStyle caption = t.labelMedium.withColor(QColor::fromRgba(WalletUiColors::muted));
    if (contacts.isEmpty() && recents.isEmpty()) {
        auto* empty = new StyledLabel(QStringLiteral("No contacts or recents yet"),
                                      t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), body);
        empty->setObjectName(QStringLiteral("addressBookEmpty"));
        column->addWidget(empty);
    } else {
        // Both captions appear as soon as either list has an entry, so one of them may stand
        // without rows below it.
        column->addWidget(new StyledLabel(QStringLiteral("Trusted contacts"), caption, body));
        for (const WalletContactModel& contact : contacts) addRow({contact.address, contact.label, contact.address, true});
        column->addWidget(new StyledLabel(QStringLiteral("Recent recipients"), caption, body));
        for (const RecentRecipientModel& recent : recents) {
            addRow({recent.address, send_recipient::shortAddress(recent.address), recent.address, false});
        }
    }
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    column->addStretch();
    auto* scroller = new WalletScrollArea(this);
    scroller->setContent(body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BottomSheetCard(scroller, {16, 12, 16, 24}));
    // As tall as its rows need; the overlay caps it and the list scrolls beyond that.
    setMinimumHeight(std::min(body->sizeHint().height() + 40, 640));
}

// ---- the step ------------------------------------------------------------------------------

SendRecipientStep::SendRecipientStep(QWidget* parent) : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new StyledLabel(QStringLiteral("Recipient address"), t.titleMedium.withWeight(700), this));

    m_fieldBox = new WalletTextField(QString(), QString(), {}, this);
    m_field = m_fieldBox->edit();
    m_field->setObjectName(QStringLiteral("sendRecipientField"));
    // setValidator does not take ownership; the field is given as parent so that the validator is
    // deleted with it.
    m_field->setValidator(new RecipientEditFilter(m_field));
    column->addWidget(m_fieldBox);
    m_help = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
    m_help->setObjectName(QStringLiteral("recipientHelpLine"));
    m_help->setWordWrap(true);
    column->addWidget(m_help);
    m_error = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)), this);
    m_error->setObjectName(QStringLiteral("recipientErrorLine"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    m_suggestions = new QWidget(this);
    m_suggestionRows = new QVBoxLayout(m_suggestions);
    m_suggestionRows->setContentsMargins(0, 0, 0, 0);
    m_suggestionRows->setSpacing(2);
    // setView touches this block only when the suggestions change, so it must start out hidden.
    // The same holds for the contact and recent blocks below.
    m_suggestions->hide();
    column->addWidget(m_suggestions);

    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(buttons, 10);
    // The handler is read at the moment of the tap, so it may be set or replaced after
    // construction. A tap without a handler does nothing. The two buttons below work the same way.
    auto* paste = new FilledButton(QStringLiteral("Paste"), [this] { if (m_onPaste) m_onPaste(); },
                                   FilledButton::Variant::outlined, buttons);
    paste->setIcon(line_icons::paste());
    paste->setObjectName(QStringLiteral("recipientPasteButton"));
    auto* scan = new FilledButton(QStringLiteral("Scan QR"), [this] { if (m_onScan) m_onScan(); },
                                  FilledButton::Variant::outlined, buttons);
    scan->setIcon(line_icons::qrScanner());
    scan->setObjectName(QStringLiteral("recipientScanButton"));
    auto* book = new FilledButton(QStringLiteral("Address Book"), [this] { if (m_onAddressBook) m_onAddressBook(); },
                                  FilledButton::Variant::outlined, buttons);
    book->setIcon(contact_icons::contacts());
    book->setObjectName(QStringLiteral("recipientAddressBookButton"));
    flow->addWidget(paste);
    flow->addWidget(scan);
    flow->addWidget(book);
    column->addWidget(buttons);

    const TextStyle caption = t.labelMedium.withColor(QColor::fromRgba(WalletUiColors::muted));
    m_contactsBlock = new QWidget(this);
    auto* contactsColumn = new QVBoxLayout(m_contactsBlock);
    contactsColumn->setContentsMargins(0, 0, 0, 0);
    contactsColumn->setSpacing(6);
    contactsColumn->addWidget(new StyledLabel(QStringLiteral("Trusted contacts"), caption, m_contactsBlock));
    m_contactChips = new QWidget(m_contactsBlock);
    // Not stored in a member: rebuildChips reaches it through m_contactChips->layout().
    new FlowLayout(m_contactChips, 8);
    contactsColumn->addWidget(m_contactChips);
    m_contactsBlock->hide();
    column->addWidget(m_contactsBlock);

    m_recentsBlock = new QWidget(this);
    auto* recentsColumn = new QVBoxLayout(m_recentsBlock);
    recentsColumn->setContentsMargins(0, 0, 0, 0);
    recentsColumn->setSpacing(6);
    recentsColumn->addWidget(new StyledLabel(QStringLiteral("Recent recipients"), caption, m_recentsBlock));
    auto* scroller = new QScrollArea(m_recentsBlock);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the scroll area resize the row to its content. Otherwise the row would keep its size as
    // chips come and go.
    scroller->setWidgetResizable(true);
    // A chip is 32 px high, which leaves 12 px of the height for the horizontal scroll bar.
    scroller->setFixedHeight(44);
    scroller->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_recentChips = new QWidget;
    auto* recentRow = new QHBoxLayout(m_recentChips);
    recentRow->setContentsMargins(0, 0, 0, 0);
    recentRow->setSpacing(8);
    // The row's layout has to be in place before this call, as QScrollArea requires. From here on
    // the scroll area owns the widget.
    scroller->setWidget(m_recentChips);
    recentsColumn->addWidget(scroller);
    m_recentsBlock->hide();
    column->addWidget(m_recentsBlock);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("recipientNameStatus"));
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    // Spinner and check mark share the front of the row. setView shows at most one of them, and a
    // failed lookup shows neither, just the coloured text.
    m_statusSpinner = new ProgressRing(14, 2, m_status);
    m_statusCheck = new IconMark(Glyph::checkCircle, QColor::fromRgba(WalletUiColors::success), 16, m_status);
    statusRow->addWidget(m_statusSpinner);
    statusRow->addWidget(m_statusCheck);
    m_statusText = new StyledLabel(QString(), t.bodySmall, m_status);
    m_statusText->setWordWrap(true);
    statusRow->addWidget(m_statusText, 1);
    m_status->hide();
    column->addWidget(m_status);

    m_banner = new RecipientPoisoningBanner(this);
    column->addWidget(m_banner);

    m_warnings = new QWidget(this);
    m_warnings->setObjectName(QStringLiteral("recipientWarnings"));
    m_warningRows = new QVBoxLayout(m_warnings);
    m_warningRows->setContentsMargins(0, 0, 0, 0);
    m_warningRows->setSpacing(6);
    m_warnings->hide();
    column->addWidget(m_warnings);
    // Any height the card is given beyond its content stays below it.
    column->addStretch(1);
}

// Applies a whole view; parts it does not mention are cleared or hidden, not kept from the last
// call. The field's own text is not written here: view.recipientText goes to the banner, so an
// update does not move the cursor while the user types.
void SendRecipientStep::setView(const SendRecipientStepView& view)
{
    // The comparisons must come before m_view is overwritten, and the rebuilds after it, since
    // they read m_view. A rebuild replaces the widgets, so an unchanged list keeps its rows,
    // including one that is being pressed.
    const bool suggestionsChanged = view.suggestions != m_view.suggestions;
    const bool chipsChanged = view.contacts != m_view.contacts || view.recentRecipients != m_view.recentRecipients;
    const bool warningsChanged = view.warnings != m_view.warnings;
    m_view = view;
    const AppTheme& t = Theme::current();

    if (m_field->placeholderText() != view.hint) m_field->setPlaceholderText(view.hint);
    m_help->setText(view.helpLine);
    m_error->setText(view.errorText.value_or(QString()));
    // An empty error text counts as no error; it would otherwise leave a blank line in the column.
    m_error->setVisible(view.errorText.has_value() && !view.errorText->isEmpty());

    if (suggestionsChanged) rebuildSuggestions();
    if (chipsChanged) rebuildChips();

    using NameStatus = SendRecipientStepView::NameStatus;
    m_status->setVisible(view.nameStatus != NameStatus::none);
    m_statusSpinner->setVisible(view.nameStatus == NameStatus::resolving);
    m_statusCheck->setVisible(view.nameStatus == NameStatus::resolved);
    m_statusText->setText(view.nameStatusText);
    // Resolving keeps the normal text colour; success and failure each override it.
    QColor statusColor = t.onSurface;
    if (view.nameStatus == NameStatus::resolved) statusColor = QColor::fromRgba(WalletUiColors::success);
    if (view.nameStatus == NameStatus::failed) statusColor = QColor::fromRgba(WalletUiColors::error);
    m_statusText->setTextStyle(t.bodySmall.withColor(statusColor));

    // Called for every view, not just for a new signal, because the banner may display the field's
    // text, which can change while the signal stays the same.
    m_banner->setSignal(view.poisoning, view.recipientText);

    if (warningsChanged) {
        clearLayout(m_warningRows);
        for (const QString& warning : view.warnings) {
            // Each warning gets a widget of its own around its layout, so that clearLayout can
            // remove icon and text together.
            auto* row = new QWidget(m_warnings);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            const QColor error = QColor::fromRgba(WalletUiColors::error);
            line->addWidget(new IconMark(Glyph::warningAmber, error, 16, row), 0, Qt::AlignTop);
            auto* text = new StyledLabel(warning, t.bodySmall.withColor(error), row);
            text->setWordWrap(true);
            text->setObjectName(QStringLiteral("recipientWarning"));
            line->addWidget(text, 1);
            m_warningRows->addWidget(row);
            // A child created under a parent that is already on screen starts hidden, so it is
            // shown here explicitly.
            row->show();
        }
    }
    m_warnings->setVisible(!view.warnings.isEmpty());
}

// Replaces all rows by those of m_view, which setView must have stored before. An empty list hides
// the block, so it takes no space in the column.
void SendRecipientStep::rebuildSuggestions()
{
    clearLayout(m_suggestionRows);
    for (const RecipientSuggestion& suggestion : m_view.suggestions) {
        // The handler keeps its own copy, because the next setView replaces m_view while an old
        // row may still await deletion.
        const QString address = suggestion.address;
        auto* row = new SuggestionRow(suggestion, [this, address] { choose(address); }, m_suggestions);
        row->setObjectName(QStringLiteral("recipientSuggestion"));
        m_suggestionRows->addWidget(row);
        row->show();
    }
    m_suggestions->setVisible(!m_view.suggestions.isEmpty());
}

// Rebuilds both chip blocks even if just one list changed. The lists are cut here, to six contacts
// and eight recents, and mid() returns fewer when there are fewer. The first entries win, so the
// order given by the view decides which chips appear.
void SendRecipientStep::rebuildChips()
{
    constexpr qsizetype kContactChips = 6;
    constexpr qsizetype kRecentChips = 8;
    clearLayout(m_contactChips->layout());
    for (const WalletContactModel& contact : m_view.contacts.mid(0, kContactChips)) {
        const QString address = contact.address;
        auto* chip = new RecipientChip(contact_icons::verifiedUser(), contact.label, [this, address] { choose(address); },
                                       m_contactChips);
        chip->setObjectName(QStringLiteral("recipientContactChip"));
        m_contactChips->layout()->addWidget(chip);
        chip->show();
    }
    m_contactsBlock->setVisible(!m_view.contacts.isEmpty());

    // The cast holds because the constructor gave this widget a QHBoxLayout. The exact type is
    // needed for addStretch, which QLayout does not have.
    auto* recentRow = static_cast<QHBoxLayout*>(m_recentChips->layout());
    clearLayout(recentRow);
    for (const RecentRecipientModel& recent : m_view.recentRecipients.mid(0, kRecentChips)) {
        const QString address = recent.address;
        auto* chip = new RecipientChip(contact_icons::history(), send_recipient::shortAddress(address),
                                       [this, address] { choose(address); }, m_recentChips);
        chip->setObjectName(QStringLiteral("recipientRecentChip"));
        recentRow->addWidget(chip);
        chip->show();
    }
    // clearLayout removed the previous stretch along with the chips, so it is added again after
    // the last one. It keeps a few chips at the left instead of spreading them over the width.
    recentRow->addStretch();
    m_recentsBlock->setVisible(!m_view.recentRecipients.isEmpty());
}

// Common exit for suggestion rows, contact chips and recent chips. It passes the full address on,
// not the shortened label, and leaves the field as it is; without a handler the tap has no effect.
void SendRecipientStep::choose(const QString& address)
{
    if (m_onChoose) m_onChoose(address);
}

} // namespace corvane
