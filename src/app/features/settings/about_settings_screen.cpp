/*
 * Builds the About page and refills it whenever the admin configuration changes. The constructor
 * sets up the lasting frame once, and rebuildContent then makes a whole new column of cards from
 * the current configuration and deployment settings and swaps it for the old one. Card and row
 * callbacks outlive the build, so they hold a guarded pointer to the screen and their own copies
 * of the strings they need. Copying the version and opening a link are coroutines that check after
 * waiting that the screen still exists.
 */
#include "features/settings/about_settings_screen.h"

#include "core/config/admin_config_model.h"
#include "core/config/deployment_settings.h"
#include "core/security/secure_clipboard_service.h"
#include "features/redesign/shell_tab_widgets.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/launch_url_helper.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kLogoSide = 32;
constexpr int kLogoRadius = 8;

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

const QImage& appIcon()
{
    static const QImage image(QStringLiteral(":/assets/images/app_icon_64.png"));
    return image;
}

/// The application's own picture. As the network view's placeholder it draws only once that
/// view has given up on its URL, so nothing shows while the logo loads.
class AssetLogo : public QWidget {
public:
    explicit AssetLogo(bool onlyAsFallback, QWidget* parent = nullptr) : QWidget(parent), m_onlyAsFallback(onlyAsFallback)
    {
        setObjectName(QStringLiteral("aboutAssetLogo"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kLogoSide, kLogoSide);
    }
    // Works out the answer from the parent at each call instead of storing it. In fallback mode
    // the widget must therefore be a direct child of the IpfsFallbackImage; under another parent,
    // or none, the cast gives null and nothing is drawn.
    bool isShowingPicture() const
    {
        if (!m_onlyAsFallback) return true;
        const auto* view = dynamic_cast<const IpfsFallbackImage*>(parentWidget());
        return view && view->showing() == IpfsFallbackImage::Showing::fallback;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!isShowingPicture()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kLogoRadius, kLogoRadius);
        p.setClipPath(clip);
        p.drawImage(QRectF(rect()), appIcon());
    }

private:
    bool m_onlyAsFallback;
};

/// `_BrandLogoLeading`: the operator's logo over https, else the application's own picture.
QWidget* brandLogo(const QString& url)
{
    // Only the prefix decides, and the test is case-sensitive: an empty string, a plain http
    // address or one written with HTTPS in capitals all give the built-in picture. The caller
    // trims the text first, because a leading space would fail the test too.
    if (!url.startsWith(QLatin1String("https://"))) {
        auto* logo = new AssetLogo(false);
        logo->setObjectName(QStringLiteral("aboutLogo"));
        return logo;
    }
    IpfsFallbackImage::Params params;
    params.url = url;
    params.width = kLogoSide;
    params.height = kLogoSide;
    params.placeholder = new AssetLogo(true);
    auto* view = new IpfsFallbackImage(std::move(params));
    // networkLogo() looks the view up by this exact name, so the two strings must change together.
    view->setObjectName(QStringLiteral("aboutNetworkLogo"));
    view->setFixedSize(kLogoSide, kLogoSide);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kLogoSide, kLogoSide), kLogoRadius, kLogoRadius);
    // The mask cuts the view and its children alike, so the loaded picture and the placeholder
    // both get round corners. It is a region of whole pixels: the outline is rounded to integers,
    // with no smoothing at the edge.
    view->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    return view;
}

} // namespace

const QString AboutSettingsScreen::kVersionText = QStringLiteral("1.0.0 (1)");

// The name is chosen when the program is built; only a system outside the three branches is asked
// for its kernel type at run time.
QString AboutSettingsScreen::platformName()
{
#if defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QSysInfo::kernelType();
#endif
}

// The frame made here stays for the life of the screen; later changes only replace the widget
// inside m_holder. m_holder must exist before rebuildContent runs, which is why the first build
// comes last.
AboutSettingsScreen::AboutSettingsScreen(AdminConfigProvider& adminConfig, QWidget* parent)
    : QWidget(parent), m_adminConfig(&adminConfig)
{
    setObjectName(QStringLiteral("aboutSettingsScreen"));
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("About"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("aboutScroll"));
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(16, 8, 16, 24);
    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    connect(&adminConfig, &AdminConfigProvider::changed, this, &AboutSettingsScreen::rebuildContent);
    rebuildContent();
}

// Searches the current content alone, so a logo in content that is waiting for deletion is not
// found. The next rebuild replaces the view, so the pointer must not be kept.
IpfsFallbackImage* AboutSettingsScreen::networkLogo() const
{
    return m_content ? m_content->findChild<IpfsFallbackImage*>(QStringLiteral("aboutNetworkLogo")) : nullptr;
}

void AboutSettingsScreen::rebuildContent()
{
    ++m_builds;
    const AdminConfigModel config = m_adminConfig ? m_adminConfig->config() : AdminConfigModel{};
    const DeploymentSettings& deployment = DeploymentSettings::current();
    const AppTheme& t = Theme::current();
    QPointer<AboutSettingsScreen> self(this);
    // Spaces do not count as a name: "  Acme  " is shown as "Acme", while a name of blanks alone
    // gives "Corvane".
    const QString appName = config.appName.trimmed().isEmpty() ? QStringLiteral("Corvane") : config.appName.trimmed();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("aboutContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. Identity.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(14);
        line->addWidget(brandLogo(config.logoUrl.trimmed()), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(shell_tab::label(appName, t.titleMedium.withWeight(700), QStringLiteral("aboutTitle")));
        QString subtitle;
        // The tagline brings its own line break, so without one the subtitle starts at the version
        // with no empty line above it. With a tagline the text has four lines (tagline, version,
        // package, environment), without it three.
        if (!config.tagline.trimmed().isEmpty()) subtitle = config.tagline.trimmed() + u'\n';
        subtitle += QStringLiteral("Version ") + kVersionText + QStringLiteral("\nPackage: ") + deployment.bundleId +
                    QStringLiteral("\nEnvironment: Release • ") + platformName();
        texts->addWidget(shell_tab::label(subtitle, t.bodySmall.withColor(muted()), QStringLiteral("aboutSubtitle"), true));
        line->addLayout(texts, 1);
        auto* copy = new IconView(Glyph::copy, 20, muted());
        copy->setObjectName(QStringLiteral("aboutCopyIcon"));
        copy->setToolTip(QStringLiteral("Tap to copy version"));
        line->addWidget(copy, 0, Qt::AlignVCenter);
        // The press starts a coroutine and drops the returned task. A QCoro task runs from the
        // call on and continues after its handle is gone, so nothing has to keep it.
        QWidget* card = shell_tab::card(body, [self] {
            if (self) self->copyVersion();
        });
        card->setObjectName(QStringLiteral("aboutIdentityCard"));
        card->setToolTip(QStringLiteral("Tap to copy version"));
        column->addWidget(card);
    }

    // 2. Fixed statements.
    {
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        const QList<std::tuple<ShellGlyph, QString, QString>> entries{
            {ShellGlyph::shield, QStringLiteral("Security model"),
             QStringLiteral("Self-custodial wallet with local signing, encrypted vault storage, and permission-gated dApp access.")},
            {ShellGlyph::globe, QStringLiteral("Network support"),
             QStringLiteral("Ethereum, BNB Smart Chain, Polygon, Arbitrum, Optimism, Base, and custom RPC.")},
            {ShellGlyph::document, QStringLiteral("Diagnostics policy"),
             QStringLiteral("No seed phrase or private key is ever included in diagnostics export.")},
        };
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto& [glyph, title, text] = entries[i];
            if (i > 0) rows->addWidget(shell_tab::divider());
            auto* row = shell_tab::rowContent(glyph, title, text, nullptr, true);
            row->setContentsMargins(14, 12, 14, 12);
            rows->addWidget(row);
        }
        column->addWidget(shell_tab::card(body, {}, QMargins(0, 0, 0, 0)));
    }

    // 3. Links.
    {
        // Takes the string by value and gives the callback its own copy. The press comes after
        // config and the other locals of this build have gone, so a captured reference would
        // dangle.
        auto opener = [self](QString url) {
            return [self, url] {
                if (self) self->openUrl(url);
            };
        };
        auto outward = [] { return shell_tab::glyphLabel(ShellGlyph::link, muted(), 20); };
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        QList<QWidget*> links;
        // A blank website falls back to the deployment's address, so this row is present in every
        // build; support has no such fallback, and its row is left out when blank.
        const QString website = config.website.trimmed().isEmpty() ? deployment.website : config.website.trimmed();
        links.append(shell_tab::tappableRow(shell_tab::rowContent(ShellGlyph::globe, QStringLiteral("Official website"), {}, outward()),
                                            opener(website), QStringLiteral("Official website")));
        if (!config.supportUrl.trimmed().isEmpty()) {
            links.append(shell_tab::tappableRow(shell_tab::rowContent(ShellGlyph::person, QStringLiteral("Support"), {}, outward()),
                                                opener(config.supportUrl.trimmed()), QStringLiteral("Support")));
        }
        links.append(shell_tab::tappableRow(
            shell_tab::rowContent(ShellGlyph::shield, QStringLiteral("Wallet safety basics"), {}, outward()),
            opener(deployment.safetyUrl()), QStringLiteral("Wallet safety basics")));
        links.append(shell_tab::tappableRow(
            shell_tab::rowContent(ShellGlyph::document, QStringLiteral("Open source licenses"), {}, shell_tab::chevron()),
            [self] {
                if (!self) return;
                Navigator* navigator = Navigator::of(self);
                if (!navigator) return;
                openScreen(ScreenRegistry::instance().openSourceLicensesScreen, QPointer<Navigator>(navigator),
                           QPointer<QWidget>(self.data()));
            },
            QStringLiteral("Open source licenses")));
        // The rows are collected first because their number varies. With support there are four
        // rows and three dividers, without it three rows and two, and this loop need not know
        // which one is missing.
        for (qsizetype i = 0; i < links.size(); ++i) {
            if (i > 0) rows->addWidget(shell_tab::divider());
            rows->addWidget(links[i]);
        }
        column->addWidget(shell_tab::card(body, {}, QMargins(0, 0, 0, 0)));
    }

    // 4. Community.
    {
        const QList<std::tuple<QString, ShellGlyph, QString>> community{
            {QStringLiteral("Twitter / X"), ShellGlyph::sparkle, config.twitter.trimmed()},
            {QStringLiteral("Discord"), ShellGlyph::person, config.discord.trimmed()},
            {QStringLiteral("Telegram"), ShellGlyph::swapHorizontal, config.telegram.trimmed()},
        };
        auto* body = new QWidget;
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(10);
        inner->addWidget(shell_tab::label(QStringLiteral("COMMUNITY"), t.labelMedium.withWeight(700).withColor(muted()),
                                          QStringLiteral("aboutCommunityHeading")));
        auto* chipHolder = new QWidget(body);
        auto* chips = new FlowLayout(chipHolder, 8);
        int shown = 0;
        for (const auto& [label, glyph, url] : community) {
            if (url.isEmpty()) continue;
            ShellPill::Look look;
            look.fill = WalletUiColors::at(WalletUiColors::primary(), 0.12);
            look.border = WalletUiColors::at(WalletUiColors::primary(), 0.4);
            look.text = WalletUiColors::primary();
            look.height = 34;
            look.textSize = 13;
            const QString target = url;
            auto* chip = new ShellPill(label, look, [self, target] {
                if (self) self->openUrl(target);
            });
            chip->setGlyph(glyph);
            chip->setObjectName(QStringLiteral("aboutCommunityChip"));
            chips->addWidget(chip);
            ++shown;
        }
        inner->addWidget(chipHolder);
        if (shown > 0) {
            QWidget* card = shell_tab::card(body);
            card->setObjectName(QStringLiteral("aboutCommunityCard"));
            column->addWidget(card);
        } else {
            // body was never given a parent or put in a layout, so nothing else would free it.
            // Deleting it takes the heading and the empty chip holder along.
            delete body;
        }
    }
    column->addStretch(1);

    // The old column is hidden at once so that it is not seen beside the new one, but deleted
    // later from the event loop: a rebuild may be reached from a callback of a widget inside it,
    // and that widget must live until its callback returns.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_holder->addWidget(content);
    content->show();
}

// The try block covers both a failure in the call itself and one that arrives through co_await.
// Either way the screen may be gone by then, so self is tested before this is used.
QCoro::Task<void> AboutSettingsScreen::copyVersion()
{
    QPointer<AboutSettingsScreen> self(this);
    try {
        auto copying = SecureClipboardService::copyText(kVersionText);
        co_await std::move(copying);
    } catch (...) {
        if (self) WalletSnackBar::error(this, QStringLiteral("Could not copy to the clipboard"));
        co_return;
    }
    if (self) WalletSnackBar::show(this, QStringLiteral("Version copied to clipboard"));
}

// The string is taken by value so that it lives in the coroutine's frame across the wait; with a
// reference, the caller's text could be gone before the error message reads it.
QCoro::Task<void> AboutSettingsScreen::openUrl(QString url)
{
    QPointer<AboutSettingsScreen> self(this);
    const QUrl parsed(url, QUrl::StrictMode);
    bool opened = false;
    // Only web links reach the system: operator data must not start other programs.
    if (parsed.isValid() && !parsed.isEmpty()) {
        auto launching = launchUrlSmart(parsed);
        opened = co_await std::move(launching);
    }
    if (!opened && self) WalletSnackBar::error(this, QStringLiteral("Unable to open ") + url);
}

} // namespace corvane
