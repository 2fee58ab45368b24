/*
 * Starts loading the recovery phrase on construction and swaps between a loading page, an error
 * page and the page the builder makes, all held in one stacked layout. loadPhrase does the waiting
 * as a coroutine and ends in either the built page or showError, whose button leads through retry
 * back to loadPhrase. The attempt number ties a result to the load that asked for it, and each
 * change of phase is signalled after the visible page has been switched.
 */
#include "widgets/design_system/mnemonic_gated_view.h"

#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/errors.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

class PageBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground)); }
};

class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::errorOutline).paint(p, QRectF(rect()), QColor::fromRgba(WalletUiColors::error));
    }
};

} // namespace

QString MnemonicGatedView::summariseError(const QString& text)
{
    if (text.isEmpty()) return QStringLiteral("An unknown error occurred.");
    if (text.size() <= 160) return text;
    // The ellipsis counts as one character, so a text of 161 characters comes out with 158.
    return text.left(157) + QChar(0x2026);
}

MnemonicGatedView::MnemonicGatedView(Loader load, Builder builder, QWidget* parent)
    : QWidget(parent), m_load(std::move(load)), m_builder(std::move(builder))
{
    m_stack = new QStackedLayout(this);
    m_loadingPage = new PageBackground(this);
    auto* column = new QVBoxLayout(m_loadingPage);
    auto* ring = new ProgressRing(24, 2, m_loadingPage);
    column->addWidget(ring, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingPage);
    // Comes last because the coroutine runs at once up to its first real wait: a loader that
    // finishes immediately already needs the stack and the loading page.
    loadPhrase(m_attempt);
}

QCoro::Task<void> MnemonicGatedView::loadPhrase(int attempt)
{
    QPointer<MnemonicGatedView> self(this);
    std::optional<SecretBytes> phrase;
    QString failure;
    bool failed = false;
    // The loader's captures live in the closure the gate owns; a copy in this frame keeps them
    // alive while the load waits, even when the gate is deleted meanwhile.
    const Loader load = m_load;
    try {
        auto task = load();
        phrase = co_await std::move(task);
    } catch (const AppError& error) {
        failed = true;
        failure = error.message();
    } catch (const std::exception& error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // The text stays empty here, and summariseError turns that into its general sentence.
        failed = true;
    }
    // The pointer is tested first, since the attempt number can only be read from a living gate. A
    // retry during the wait raises m_attempt, so the older result ends here without touching the
    // pages.
    if (!self || attempt != self->m_attempt) co_return;
    if (failed) {
        self->showError(summariseError(failure));
        co_return;
    }
    self->m_built = self->m_builder ? self->m_builder(self, std::move(phrase)) : nullptr;
    // A missing builder or a null page still gives the stack a blank page to show, and the phase
    // becomes built all the same.
    if (!self->m_built) self->m_built = new PageBackground(self);
    self->m_stack->addWidget(self->m_built);
    self->m_stack->setCurrentWidget(self->m_built);
    self->m_phase = Phase::built;
    Q_EMIT self->phaseChanged();
}

void MnemonicGatedView::showError(const QString& summary)
{
    // Deletion is deferred because a retry that fails at once gets here from the click handler of
    // a button on this very page.
    if (m_errorPage) m_errorPage->deleteLater();
    const AppTheme& t = Theme::current();
    m_errorPage = new PageBackground(this);
    auto* page = new QVBoxLayout(m_errorPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new PageAppBar(QString(), m_errorPage));
    page->addStretch();
    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    column->addWidget(new ErrorIcon(m_errorPage), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    TextStyle title = t.titleMedium.withWeight(700).withColor(Qt::white);
    title.size = 16;
    auto* heading = new StyledLabel(QStringLiteral("Unable to load wallet keys"), title, m_errorPage);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(8);
    TextStyle small = t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted));
    small.size = 13;
    auto* detail = new StyledLabel(summary, small, m_errorPage);
    detail->setObjectName(QStringLiteral("mnemonicGateSummary"));
    detail->setAlignment(Qt::AlignHCenter);
    detail->setWordWrap(true);
    column->addWidget(detail);
    column->addSpacing(18);
    auto* retryButton = new FilledButton(QStringLiteral("Try again"), [this] { retry(); }, FilledButton::Variant::filled,
                                         m_errorPage);
    retryButton->setIcon(Glyph::refresh);
    column->addWidget(retryButton, 0, Qt::AlignHCenter);
    page->addLayout(column);
    page->addStretch();
    m_stack->addWidget(m_errorPage);
    m_stack->setCurrentWidget(m_errorPage);
    m_phase = Phase::failed;
    Q_EMIT phaseChanged();
}

void MnemonicGatedView::retry()
{
    // Raising the number first makes any earlier load stale. The loading page and phase are set
    // before the load starts, as a load that ends at once would otherwise have its result page
    // covered again.
    ++m_attempt;
    m_stack->setCurrentWidget(m_loadingPage);
    m_phase = Phase::loading;
    Q_EMIT phaseChanged();
    loadPhrase(m_attempt);
}

} // namespace corvane
