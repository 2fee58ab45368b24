/*
 * Shows the bundled libraries as a tappable list and swaps in one library's licence text when a
 * row is chosen. Both views are pages of one stacked layout, so moving between them only changes
 * the current index, and each choice refills the same name label and text view. The table from
 * libraries() drives everything: a row carries its index there, and the package name picks the
 * embedded text file. The app bar title follows the admin configuration and is set again whenever
 * that reports a change.
 */
#include "features/settings/open_source_licenses_screen.h"

#include "core/config/admin_config_model.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/admin_config_provider.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
} // namespace

// Built once on first use and kept until the program ends, so callers may hold the reference. An
// entry's position is its identity: rows pass it to showLicense(), which looks it up here again.
// The package string is also part of a resource path, so it has to match the embedded file's name
// exactly.
const QList<LinkedLibrary>& OpenSourceLicensesScreen::libraries()
{
    // The same packages as the build's list of licence files.
    static const QList<LinkedLibrary> list{
        {QStringLiteral("Qt 6 (Core, GUI, Widgets, Network, Concurrent)"), QStringLiteral("libqt6core6")},
        {QStringLiteral("Qt 6 SVG"), QStringLiteral("libqt6svg6")},
        {QStringLiteral("Qt 6 WebSockets"), QStringLiteral("libqt6websockets6")},
        {QStringLiteral("Qt 6 WebEngine"), QStringLiteral("libqt6webenginecore6")},
        {QStringLiteral("QCoro"), QStringLiteral("libqcoro6core0")},
        {QStringLiteral("QtKeychain"), QStringLiteral("libqt6keychain1")},
        {QStringLiteral("libsecp256k1"), QStringLiteral("libsecp256k1-1")},
        {QStringLiteral("libsodium"), QStringLiteral("libsodium23")},
        {QStringLiteral("OpenSSL"), QStringLiteral("libssl3")},
        {QStringLiteral("libqrencode"), QStringLiteral("libqrencode4")},
        {QStringLiteral("ZXing-C++"), QStringLiteral("libzxing2")},
        {QStringLiteral("Boost"), QStringLiteral("libboost-dev")},
        {QStringLiteral("RapidJSON"), QStringLiteral("rapidjson-dev")},
    };
    return list;
}

// Reads the text from the Qt resources compiled into the program; libsodium23 leads to
// :/licenses/libsodium23.txt. A file that cannot be opened gives nullopt, while one that exists
// but is empty gives an empty string, and showLicense() treats the two differently.
std::optional<QString> OpenSourceLicensesScreen::licenseText(const QString& package)
{
    QFile file(QStringLiteral(":/licenses/") + package + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

OpenSourceLicensesScreen::OpenSourceLicensesScreen(AdminConfigProvider& adminConfig, QWidget* parent)
    : QWidget(parent), m_adminConfig(&adminConfig)
{
    setObjectName(QStringLiteral("openSourceLicensesScreen"));
    const AppTheme& t = Theme::current();
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new PageAppBar(QString(), inner);
    m_title = bar->titleLabel();
    page->addWidget(bar);

    auto* stackHolder = new QWidget(inner);
    // The order of the addWidget() calls below fixes the page numbers: the list becomes 0 and the
    // licence page 1. showLicense(), showList() and isShowingLicense() depend on those numbers.
    m_stack = new QStackedLayout(stackHolder);

    // The list.
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("licensesScroll"));
    auto* listPage = new QWidget;
    auto* column = new QVBoxLayout(listPage);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("This program is built with these libraries. Each is used under its own "
                                                      "licence, shown here as its Debian package states it."),
                                       t.bodySmall.withColor(muted()), QStringLiteral("licensesIntro"), true));
    auto* rowsBody = new QWidget;
    auto* rows = new QVBoxLayout(rowsBody);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The row and back button callbacks hold this guarded pointer, which turns null once the
    // screen is destroyed, so a late tap does nothing.
    QPointer<OpenSourceLicensesScreen> self(this);
    const QList<LinkedLibrary>& list = libraries();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The divider goes before every row but the first, so 13 libraries get 12 dividers and
        // none trails at the end.
        if (i > 0) rows->addWidget(shell_tab::divider());
        const int index = static_cast<int>(i);
        auto* row = shell_tab::tappableRow(
            shell_tab::rowContent(ShellGlyph::document, list[i].name, QStringLiteral("Debian package ") + list[i].package,
                                  shell_tab::chevron(), true),
            [self, index] {
                if (self) self->showLicense(index);
            },
            list[i].name);
        row->setObjectName(QStringLiteral("licenseRow"));
        rows->addWidget(row);
    }
    column->addWidget(shell_tab::card(rowsBody, {}, QMargins(0, 0, 0, 0)));
    column->addStretch(1);
    scroll->setContent(listPage);
    m_stack->addWidget(scroll);

    // One licence.
    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(16, 8, 16, 16);
    detailColumn->setSpacing(10);
    auto* header = new QHBoxLayout;
    ShellPill::Look backLook;
    backLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.14);
    backLook.text = WalletUiColors::primary();
    backLook.height = 32;
    auto* back = new ShellPill(QStringLiteral("All libraries"), backLook, [self] {
        if (self) self->showList();
    });
    back->setGlyph(ShellGlyph::back);
    back->setObjectName(QStringLiteral("licensesBack"));
    header->addWidget(back);
    header->addStretch(1);
    detailColumn->addLayout(header);
    // The cast is unchecked: it holds only as long as shell_tab::label() really creates a
    // StyledLabel.
    m_licenseName = static_cast<StyledLabel*>(shell_tab::label(QString(), t.titleMedium.withWeight(700), QStringLiteral("licenseName")));
    detailColumn->addWidget(m_licenseName);
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("licenseText"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text view takes ownership of the new scroll bar and deletes the one it had.
    m_text->setVerticalScrollBar(new WalletScrollBar(Qt::Vertical));
    QFont mono = t.font(t.bodySmall);
    mono.setFamily(QStringLiteral("monospace"));
    // The hint lets Qt choose another fixed-width font where no family called monospace exists.
    mono.setStyleHint(QFont::Monospace);
    m_text->setFont(mono);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, QColor::fromRgba(WalletUiColors::sheet));
    palette.setColor(QPalette::Text, t.onSurface);
    m_text->setPalette(palette);
    detailColumn->addWidget(m_text, 1);
    m_stack->addWidget(detail);

    page->addWidget(stackHolder, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    // The signal only reports later changes, so syncTitle() is also called once here to give the
    // title its first value.
    connect(&adminConfig, &AdminConfigProvider::changed, this, &OpenSourceLicensesScreen::syncTitle);
    syncTitle();
}

QString OpenSourceLicensesScreen::title() const { return m_title->text(); }

void OpenSourceLicensesScreen::syncTitle()
{
    // The guarded pointer is null once the provider is gone. That case, and a name made only of
    // spaces, which trims to nothing, both end in the fixed title.
    const QString name = m_adminConfig ? m_adminConfig->config().appName.trimmed() : QString();
    m_title->setText(name.isEmpty() ? QStringLiteral("Corvane") : name);
}

void OpenSourceLicensesScreen::showLicense(int index)
{
    const QList<LinkedLibrary>& list = libraries();
    // Valid indexes run from 0 to 12 for the 13 entries; anything else leaves the page and its
    // text as they were.
    if (index < 0 || index >= list.size()) return;
    const LinkedLibrary& library = list[index];
    m_licenseName->setText(library.name);
    const std::optional<QString> text = licenseText(library.package);
    // The two-argument arg() fills both placeholders in one pass, so a percent sign in a library
    // name would not be taken for a placeholder.
    m_text->setPlainText(text ? *text
                              : QStringLiteral("The licence text of %1 was not available on the machine that built this "
                                               "program. On a Debian system it is in /usr/share/doc/%2/copyright.")
                                    .arg(library.name, library.package));
    // The switch comes last, when the name and the text already belong to the chosen library.
    m_stack->setCurrentIndex(1);
}

void OpenSourceLicensesScreen::showList() { m_stack->setCurrentIndex(0); }

bool OpenSourceLicensesScreen::isShowingLicense() const { return m_stack->currentIndex() == 1; }

} // namespace corvane
