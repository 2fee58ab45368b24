/*
 * Shows the user's referral code with copy and share buttons, a QR code of its link and the number
 * of invited users. The constructor builds a progress page and a content page in one stack and
 * starts load(), which reads the stored code, generates one if there is none and an address is
 * known, and then reads the count. The results go into m_code and m_count, and showContent()
 * carries them into the widgets and turns the stack. Copying and sharing do nothing as long as
 * m_code is empty.
 */
#include "features/referral/referral_screen.h"

#include "core/security/secure_clipboard_service.h"
#include "platform/share_service.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/qr_code_view.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/next_turn.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Display text only. Whether there is a code is decided by m_code, never by comparing the label
// with this dash.
const QString kNoCode = QStringLiteral("\u2014");

/// A painted glyph in the brand colour (gift, people).
class BrandGlyph : public QWidget {
public:
    enum class Kind { gift, people };
    BrandGlyph(Kind kind, int size, QWidget* parent) : QWidget(parent), m_kind(kind) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = WalletUiColors::primary();
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(primary, 0.14));
        p.drawEllipse(QRectF(rect()));
        // Moves the origin a quarter in and maps a 24-unit drawing onto the middle half of the
        // circle. At size 56 the offset is 14 and the scale 28 / 24, so the pen of 2 units draws
        // about 2.3 px wide.
        p.translate(width() * 0.25, height() * 0.25);
        p.scale(width() * 0.5 / 24.0, height() * 0.5 / 24.0);
        p.setPen(QPen(primary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (m_kind == Kind::gift) {
            p.drawRect(QRectF(4, 10, 16, 10));
            p.drawRect(QRectF(3, 7, 18, 3));
            p.drawLine(QPointF(12, 7), QPointF(12, 20));
            // drawArc takes sixteenths of a degree, hence the factor 16. Both loops of the bow are
            // three quarters of a circle, and they touch at (12, 5.5): the left one starts there
            // and the right one ends there.
            p.drawArc(QRectF(7, 3, 5, 5), 0, 270 * 16);
            p.drawArc(QRectF(12, 3, 5, 5), -90 * 16, 270 * 16);
        } else {
            p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
            // A span of 180 degrees from three o'clock draws just the upper half of the ellipse,
            // which gives the shoulders under the head.
            p.drawArc(QRectF(3, 13, 12, 12), 0, 180 * 16);
            p.drawEllipse(QPointF(17, 9), 2.8, 2.8);
            p.drawArc(QRectF(14, 14, 8, 9), 0, 180 * 16);
        }
    }

private:
    Kind m_kind;
};

StyledLabel* wrapped(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// An empty address function is replaced by noEvmAccountLoaded(), so load() can call m_address
// without testing it.
ReferralScreen::ReferralScreen(CurrentEvmAddress currentEvmAddress, ReferralService service, QWidget* parent)
    : QWidget(parent), m_address(currentEvmAddress ? std::move(currentEvmAddress) : noEvmAccountLoaded()),
      m_service(std::move(service))
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Referral Program"), inner));

    auto* stackHolder = new QWidget(inner);
    m_stack = new QStackedLayout(stackHolder);

    // Must be added before the scroll area: showContent() picks the pages by index, 0 for progress
    // and 1 for content. The first page added is also the one a stacked layout shows at the start.
    auto* progressPage = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressPage);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    m_progress = new ProgressRing(ProgressRing::defaultDiameter, progressPage);
    progressColumn->addWidget(m_progress, 0, Qt::AlignCenter);
    m_stack->addWidget(progressPage);

    auto* scroll = new WalletScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(14);

    column->addWidget(new BrandGlyph(BrandGlyph::Kind::gift, 56, content), 0, Qt::AlignHCenter);
    auto* heading = wrapped(QStringLiteral("Zdieľaj a zarábaj"), t.headlineMedium.withWeight(800), content);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto* intro = wrapped(QStringLiteral("Pozvi priateľov pomocou svojho kódu a sleduj, koľko ich sa pridalo."),
                          t.bodyMedium.withColor(muted), content);
    intro->setAlignment(Qt::AlignHCenter);
    column->addWidget(intro);

    auto* codeBody = new QWidget;
    auto* codeColumn = new QVBoxLayout(codeBody);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(12);
    codeColumn->addWidget(wrapped(QStringLiteral("Môj referral kód"), t.labelLarge.withColor(muted), codeBody));
    TextStyle mono = t.headlineMedium.withWeight(700);
    m_codeLabel = new StyledLabel(kNoCode, mono, codeBody);
    // Starts from the label's own font, so the size and weight of the style stay and just the
    // family changes. The style hint asks for another monospaced font where neither family is
    // installed.
    QFont monoFont = m_codeLabel->font();
    monoFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    monoFont.setStyleHint(QFont::Monospace);
    m_codeLabel->setFont(monoFont);
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeColumn->addWidget(m_codeLabel);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The buttons can be tapped before a code has arrived; copyCode() and shareCode() test for
    // that themselves.
    buttons->addWidget(new WalletTonalButton(Glyph::copy, QStringLiteral("Kopírovať"), [this] { copyCode(); }, true,
                                             codeBody));
    buttons->addWidget(new WalletPrimaryButton(Glyph::share, QStringLiteral("Zdieľať"), [this] { shareCode(); }, true,
                                               codeBody));
    codeColumn->addLayout(buttons);
    column->addWidget(new AppCard(codeBody));

    m_qrBlock = new QWidget(content);
    auto* qrColumn = new QVBoxLayout(m_qrBlock);
    qrColumn->setContentsMargins(0, 0, 0, 0);
    qrColumn->setSpacing(10);
    auto* qrLabel = wrapped(QStringLiteral("QR kód pre zdieľanie"), t.labelLarge.withColor(muted), m_qrBlock);
    qrLabel->setAlignment(Qt::AlignHCenter);
    qrColumn->addWidget(qrLabel);
    m_qr = buildQrCode(QString(), 180, m_qrBlock);
    qrColumn->addWidget(m_qr, 0, Qt::AlignHCenter);
    // Stays hidden until showContent() has a code to draw, so no QR code appears without one.
    m_qrBlock->hide();
    column->addWidget(m_qrBlock);

    auto* countBody = new QWidget;
    auto* countRow = new QHBoxLayout(countBody);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(12);
    countRow->addWidget(new BrandGlyph(BrandGlyph::Kind::people, 40, countBody));
    countRow->addWidget(wrapped(QStringLiteral("Pozvaní používatelia"), t.titleMedium, countBody), 1);
    m_countLabel = new StyledLabel(QStringLiteral("0"), t.titleLarge.withWeight(800), countBody);
    m_countLabel->setObjectName(QStringLiteral("referralCount"));
    countRow->addWidget(m_countLabel);
    column->addWidget(new AppCard(countBody));
    column->addStretch();
    scroll->setContent(content);
    m_stack->addWidget(scroll);
    page->addWidget(stackHolder, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // Comes last, since the load ends in showContent(), which writes to the widgets made above.
    // The task is not kept: it starts at once and runs on by itself.
    load();
}

WalletPageRoute* ReferralScreen::route(CurrentEvmAddress currentEvmAddress)
{
    // The builder holds its own copy of the address function, so it can make the page after the
    // caller's copy has gone.
    return new WalletPageRoute([currentEvmAddress] { return new ReferralScreen(currentEvmAddress); },
                               QStringLiteral("referral"));
}

QCoro::Task<void> ReferralScreen::loaded()
{
    // Returns at once when loading is over, because loadFinished has been emitted by then and
    // waiting for it would not end.
    if (!m_loading) co_return;
    co_await qCoro(this, &ReferralScreen::loadFinished);
}

QCoro::Task<void> ReferralScreen::load()
{
    // The screen can be closed during any of the waits below, so self is tested after them before
    // a member is touched.
    QPointer<ReferralScreen> self(this);
    // The page is built and shown in its loading state first; the store is read on the next
    // turn, so the constructor stays cheap whatever the store costs.
    co_await nextTurn();
    if (!self) co_return;
    // Results are gathered in locals and reach the members only when every step has worked. If the
    // code is read but the count fails, that code is not shown either.
    std::optional<QString> code;
    int count = 0;
    bool ok = true;
    try {
        const QString address = evmAddressText(m_address());
        auto getMyCodeTask = m_service.getMyCode();
        code = co_await std::move(getMyCodeTask);
        if (!self) co_return;
        // A stored code is kept as it is; a new one is generated only when there is none and the
        // address is not empty. With neither, the load still succeeds and the page shows the dash.
        if (!code && !address.isEmpty()) {
            auto generateCodeTask = m_service.generateCode(address);
            const QString generated = co_await std::move(generateCodeTask);
            if (!self) co_return;
            code = generated;
        }
        auto getReferralCountTask = m_service.getReferralCount();
        count = co_await std::move(getReferralCountTask);
    } catch (...) {
        // Any failure leaves no code and a count of 0; nothing is shown.
        ok = false;
    }
    if (!self) co_return;
    if (ok) {
        m_code = code;
        m_count = count;
    }
    // Cleared before showContent(), which picks the page by it, and before the signal, so that a
    // slot calling loaded() returns at once. No member is touched after the signal.
    m_loading = false;
    showContent();
    Q_EMIT loadFinished();
}

void ReferralScreen::showContent()
{
    m_codeLabel->setText(m_code ? *m_code : kNoCode);
    m_countLabel->setText(QString::number(m_count));
    m_qrBlock->setVisible(m_code.has_value());
    // The QR code holds the deep link, not the bare code. Without a code the old content can stay,
    // as the block is hidden.
    if (m_code) m_qr->setText(ReferralService::deepLinkFor(*m_code));
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
}

QCoro::Task<void> ReferralScreen::copyCode()
{
    if (!m_code) co_return;
    QPointer<ReferralScreen> self(this);
    co_await SecureClipboardService::copyText(*m_code);
    // The screen may be gone once the copy is done; the message needs it as its anchor, so it is
    // skipped then.
    if (self) WalletSnackBar::success(this, QStringLiteral("Referral code copied!"));
}

QCoro::Task<void> ReferralScreen::shareCode()
{
    if (!m_code) co_return;
    QPointer<ReferralScreen> self(this);
    // The whole text is put together before the first wait, so m_code is not read again
    // afterwards. It is the sentence with the code, a line break and the deep link.
    const QString text = QStringLiteral("Join me on this wallet! Use my referral code: ") + *m_code + u'\n' +
                         ReferralService::deepLinkFor(*m_code);
    ShareService& share = ShareService::instance();
    bool done = false;
    try {
        auto shareTextTask = share.shareText(text, QStringLiteral("Referral Invitation"));
        done = co_await std::move(shareTextTask);
    } catch (...) {
        // A share that throws counts as one that did not happen, and the user gets no message for
        // it.
        done = false;
    }
    // The message appears only where the service copies the text in place of a share sheet, and
    // only if that worked. With a real share sheet nothing more is shown.
    if (self && done && share.copiesTextInstead()) {
        WalletSnackBar::info(this, QStringLiteral("There is no share sheet here: the invitation was copied to the "
                                                  "clipboard."));
    }
}

} // namespace corvane
