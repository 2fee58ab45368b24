/*
 * Builds two blocking views from the shared theme and colours: a full-window page with a retry
 * action, and a dialog that tells the user which version to install. The page is laid out once in
 * its constructor, which keeps pointers to the message label and the retry button for its
 * accessors, and paints its own background. For the dialog, showForceUpdateDialog calls
 * buildForceUpdateDialog, which takes its sentence from forceUpdateMessage, and then hands the
 * finished card to the overlay host. The two views share no state.
 */
#include "features/maintenance/maintenance_screen.h"

#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Paints the glyph straight into a fixed 80 by 80 square. It has no Q_OBJECT because it declares
// no signals or slots of its own, so it can stay local to this source file.
class MaintenanceIcon : public QWidget {
public:
    static constexpr int kSize = 80;
    explicit MaintenanceIcon(QWidget* parent) : QWidget(parent) { setFixedSize(kSize, kSize); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::maintenance).paint(p, QRectF(rect()), QColor::fromRgba(WalletUiColors::warning));
    }
};

} // namespace

const QString MaintenanceScreen::defaultMessage = QStringLiteral("We'll be back soon. Thanks for your patience!");

// Lays the page out as one column. The stretch above the icon and the one after the message share
// the spare height equally, which centres that block in the room above the button, while the
// button and footnote stay at the bottom.
MaintenanceScreen::MaintenanceScreen(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 48, 32, 48);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new MaintenanceIcon(this), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* title = new StyledLabel(QStringLiteral("Under Maintenance"),
                                  t.headlineMedium.withWeight(700).withColor(Qt::white), this);
    title->setObjectName(QStringLiteral("maintenanceTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(12);
    TextStyle body = t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted));
    // The body style is a copy, so the larger size and line height apply to this label and leave
    // the theme's own style untouched.
    body.size = 16;
    body.lineHeight = 1.5;
    m_message = new StyledLabel(message.isEmpty() ? defaultMessage : message, body, this);
    m_message->setObjectName(QStringLiteral("maintenanceMessage"));
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addStretch();
    // An empty std::function throws when it is called, so a missing callback is replaced by one
    // that does nothing and the button can always be pressed.
    m_retry = new FilledButton(QStringLiteral("Try again"), onRetry ? std::move(onRetry) : [] {}, FilledButton::Variant::filled,
                               this);
    m_retry->setObjectName(QStringLiteral("maintenanceRetry"));
    m_retry->setIcon(Glyph::refresh);
    m_retry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_retry);
    column->addSpacing(16);
    auto* footnote = new StyledLabel(QStringLiteral("If this persists, check our social channels for updates."),
                                     t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
    footnote->setAlignment(Qt::AlignHCenter);
    footnote->setWordWrap(true);
    column->addWidget(footnote);
}

// Fills the whole widget on each paint, since a plain QWidget subclass gets no background of its
// own from this code; the child labels and button draw on top.
void MaintenanceScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
}

QString forceUpdateMessage(const QString& installedVersion, const QString& minimumVersion)
{
    return QStringLiteral("Your app version (") + installedVersion +
           QStringLiteral(") is out of date. Please update to version ") + minimumVersion +
           QStringLiteral(" or later to continue.");
}

// The body is created without a parent and passed to the card at the end. Its labels and button
// are children of the body, so they live and die with it.
QWidget* buildForceUpdateDialog(const QString& installedVersion, const QString& minimumVersion)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("forceUpdateDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new StyledLabel(QStringLiteral("Update Required"), t.titleLarge.withWeight(700).withColor(Qt::white), body);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* text = new StyledLabel(forceUpdateMessage(installedVersion, minimumVersion),
                                 t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), body);
    text->setObjectName(QStringLiteral("forceUpdateMessage"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // No update location exists in this program: the button is there to be seen, and the
    // dialog stays whatever it is pressed.
    auto* update = new FilledButton(QStringLiteral("Update Now"), [] {}, FilledButton::Variant::filled, body);
    update->setObjectName(QStringLiteral("forceUpdateButton"));
    buttons->addWidget(update);
    column->addLayout(buttons);
    AppCard::Params params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    return new AppCard(body, params);
}

Overlay* showForceUpdateDialog(OverlayHost& host, const QString& installedVersion, const QString& minimumVersion)
{
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    // This has to be set on the options before showDialog receives them; the dialog defaults are
    // otherwise kept.
    options.dismissible = false;
    return host.showDialog(buildForceUpdateDialog(installedVersion, minimumVersion), options);
}

} // namespace corvane
