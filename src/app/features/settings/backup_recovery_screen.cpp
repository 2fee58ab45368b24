/*
 * Shows the wallet's recovery phrase for a limited time, checks that the user has written it down,
 * and exports or imports a backup encrypted with a passphrase. revealSeed fetches the phrase and
 * builds the word chips and challenge fields, tick counts down, and hideSeed drops the phrase and
 * the chips. updateView derives buttons and sections from m_busy, m_phrase, m_risksAcknowledged
 * and m_verificationMode, so code that changes one of these must call it afterwards. The longer
 * actions are coroutines that set m_busy and test a QPointer to the screen after waiting, since
 * the page may be destroyed meanwhile.
 */
#include "features/settings/backup_recovery_screen.h"

#include "core/crypto/secret_text.h"
#include "core/crypto/sodium_ready.h"
#include "core/security/secure_clipboard_service.h"
#include "core/security/secure_screen_state_mixin.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/backup_dialogs.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <sodium.h>

namespace corvane {

namespace {

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor red() { return QColor::fromRgba(WalletUiColors::error); }

/// The countdown banner: a rounded box tinted with its colour.
class CountdownBanner : public QWidget {
public:
    CountdownBanner() { setObjectName(QStringLiteral("recoveryCountdown")); }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    const QColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // Half a pixel in on each side puts the one-pixel outline on pixel centres, so it is drawn
        // sharp and not cut off at the widget's edge: a width of 100 gives a box from 0.5 to 99.5.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(box, WalletUiColors::at(m_color, 0.16));
        p.setPen(QPen(WalletUiColors::at(m_color, 0.7), 1));
        p.drawPath(box);
    }

private:
    QColor m_color = amber();
};

// Looks up the overlay the body sits in at the moment of the press and passes result on to the
// coroutine waiting in showDialog. Without an overlay the call does nothing.
void closeOverlayOf(QWidget* body, const QVariant& result)
{
    if (Overlay* overlay = Overlay::of(body)) overlay->close(result);
}

// Suspends the caller until the overlay reports completion, and returns the value it completed
// with. Callers test that value with toBool, so a dialog closed without one counts as cancelled. A
// maxWidth of 0 keeps the default width of a dialog.
QCoro::Task<QVariant> showDialog(OverlayHost* host, QWidget* dialog, bool dismissible = true, int maxWidth = 0)
{
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.dismissible = dismissible;
    if (maxWidth > 0) options.maxWidth = maxWidth;
    Overlay* overlay = host->showDialog(dialog, options);
    auto closing = detail::CompletionAwaiter(overlay, &Overlay::completed);
    const QVariant result = co_await std::move(closing);
    co_return result;
}

// Returns the body without a parent and hands its layout back through column, so the caller can
// add fields and buttons under the text. Object names grow from name: "recoveryConfirmed" gives
// "recoveryConfirmedTitle" and "recoveryConfirmedText". An empty text adds no label, as in the
// import dialog.
QWidget* dialogBody(const QString& name, const QString& title, const QString& text, QVBoxLayout*& column)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(name);
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(title, t.titleLarge.withWeight(700), name + QStringLiteral("Title")));
    if (!text.isEmpty())
        column->addWidget(shell_tab::label(text, t.bodyMedium.withColor(muted()), name + QStringLiteral("Text"), true));
    return body;
}

QLabel* chip(const QString& text)
{
    const AppTheme& t = Theme::current();
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("recoveryWordChip"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(t.font(t.bodyMedium.withWeight(600)));
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255,255,255,20); border-radius: 10px;"
                                        " padding: 6px 10px; }"));
    return label;
}

} // namespace

// The three build functions create the widgets, and updateView fills in their state. It
// dereferences widgets from all three, so it must run after the last one is built. The wallet is
// held through a QPointer, since the provider may go before the screen.
BackupRecoveryScreen::BackupRecoveryScreen(ProviderGraph& graph, QWidget* parent)
    : QWidget(parent), m_secure(std::make_unique<SecureScreenStateMixin>()), m_wallet(&graph.walletProvider())
{
    setObjectName(QStringLiteral("backupRecoveryScreen"));
    m_hideTimer = new ClockTimer(this);
    connect(m_hideTimer, &ClockTimer::timeout, this, &BackupRecoveryScreen::tick);

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Backup & Recovery"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("backupRecoveryScroll"));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(16);
    buildRecoveryCard(column);
    buildBlobCard(column);
    buildRevealSection(column);
    column->addStretch(1);
    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    connect(m_wallet.data(), &WalletProvider::changed, this, &BackupRecoveryScreen::updateView);
    updateView();
}

// The child widgets are still alive in this body, as QWidget deletes them in its own destructor
// afterwards; that is what lets it use the timer and m_chips.
BackupRecoveryScreen::~BackupRecoveryScreen()
{
    m_hideTimer->stop();
    m_phrase.reset();
    // Closed while shown: the chips let go of the words before their texts are overwritten
    // (the labels themselves go only after this body).
    clearChips();
}

// What makes sense only for a wallet with a phrase goes into m_hdOnly, so updateView can hide it
// in one step. The reveal button starts without a callback and gets it from updateView.
void BackupRecoveryScreen::buildRecoveryCard(QVBoxLayout* column)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* card = new QVBoxLayout(body);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(10);
    card->addWidget(shell_tab::label(QStringLiteral("Recovery phrase"), t.titleMedium.withWeight(700), QStringLiteral("recoveryTitle")));
    m_kindText = shell_tab::label(QString(), t.bodyMedium.withColor(muted()), QStringLiteral("recoveryKindText"), true);
    card->addWidget(m_kindText);

    m_hdOnly = new QWidget;
    auto* hd = new QVBoxLayout(m_hdOnly);
    hd->setContentsMargins(0, 0, 0, 0);
    hd->setSpacing(6);
    m_risks = new QCheckBox(QStringLiteral("I understand the risks"));
    m_risks->setObjectName(QStringLiteral("recoveryRisks"));
    m_risks->setFont(t.font(t.bodyMedium.withWeight(600)));
    connect(m_risks, &QCheckBox::toggled, this, [this](bool on) {
        m_risksAcknowledged = on;
        updateView();
    });
    hd->addWidget(m_risks);
    auto* subtitle = shell_tab::label(QStringLiteral("Anyone with your recovery phrase can control your funds."),
                                      t.bodySmall.withColor(muted()), QStringLiteral("recoveryRisksSubtitle"), true);
    subtitle->setContentsMargins(28, 0, 0, 0);
    hd->addWidget(subtitle);
    QPointer<BackupRecoveryScreen> self(this);
    m_reveal = new FilledButton(QStringLiteral("Reveal seed phrase"), {});
    m_reveal->setObjectName(QStringLiteral("recoveryReveal"));
    m_reveal->setIcon(UiIcon(shell_tab::glyphIcon(ShellGlyph::eye, 18)));
    hd->addWidget(m_reveal, 0, Qt::AlignLeft);
    card->addWidget(m_hdOnly);
    column->addWidget(new AppCard(body));
}

void BackupRecoveryScreen::buildBlobCard(QVBoxLayout* column)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* card = new QVBoxLayout(body);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(10);
    card->addWidget(shell_tab::label(QStringLiteral("Encrypted backup blob"), t.titleMedium.withWeight(700), QStringLiteral("recoveryBlobTitle")));
    card->addWidget(shell_tab::label(QStringLiteral("Create/import a passphrase-protected backup for desktop/web recovery."),
                                     t.bodyMedium.withColor(muted()), QStringLiteral("recoveryBlobText"), true));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_exportButton = new FilledButton(QStringLiteral("Export encrypted backup"), {}, FilledButton::Variant::tonal);
    m_exportButton->setObjectName(QStringLiteral("recoveryExportBlob"));
    m_importButton = new FilledButton(QStringLiteral("Import encrypted backup"), {}, FilledButton::Variant::outlined);
    m_importButton->setObjectName(QStringLiteral("recoveryImportBlob"));
    buttons->addWidget(m_exportButton);
    buttons->addWidget(m_importButton);
    buttons->addStretch(1);
    card->addLayout(buttons);
    column->addWidget(new AppCard(body));
}

void BackupRecoveryScreen::buildRevealSection(QVBoxLayout* column)
{
    const AppTheme& t = Theme::current();
    m_revealSection = new QWidget;
    m_revealSection->setObjectName(QStringLiteral("recoveryRevealed"));
    auto* section = new QVBoxLayout(m_revealSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(12);

    auto* banner = new CountdownBanner;
    m_banner = banner;
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(14, 10, 8, 10);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(shell_tab::glyphLabel(ShellGlyph::lock, Qt::white, 20));
    m_bannerText = shell_tab::label(QString(), t.bodyMedium.withWeight(600), QStringLiteral("recoveryCountdownText"), true);
    bannerRow->addWidget(m_bannerText, 1);
    QPointer<BackupRecoveryScreen> self(this);
    auto* hideNow = new FilledButton(QString(), [self] { if (self) self->hideSeed(); }, FilledButton::Variant::outlined);
    hideNow->setObjectName(QStringLiteral("recoveryHideNow"));
    hideNow->setAccessibleName(QStringLiteral("Hide seed phrase"));
    hideNow->setIcon(UiIcon(shell_tab::glyphIcon(ShellGlyph::eyeOff, 18)));
    bannerRow->addWidget(hideNow);
    section->addWidget(banner);

    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("recoveryChips"));
    // The layout installs itself on m_chips, and revealSeed and clearChips reach it through
    // m_chips->layout(); without it both would dereference null.
    new FlowLayout(m_chips, 8);
    section->addWidget(new AppCard(m_chips));

    m_continue = new FilledButton(QStringLiteral("Continue to verification"), [self] {
        if (!self) return;
        self->m_verificationMode = true;
        self->updateView();
    });
    m_continue->setObjectName(QStringLiteral("recoveryContinue"));
    section->addWidget(m_continue, 0, Qt::AlignLeft);

    auto* verifyBody = new QWidget;
    auto* verify = new QVBoxLayout(verifyBody);
    verify->setContentsMargins(0, 0, 0, 0);
    verify->setSpacing(10);
    verify->addWidget(shell_tab::label(QStringLiteral("Verify your backup"), t.titleMedium.withWeight(700), QStringLiteral("recoveryVerifyTitle")));
    m_fieldsColumn = new QVBoxLayout;
    m_fieldsColumn->setSpacing(8);
    verify->addLayout(m_fieldsColumn);
    m_verify = new FilledButton(QStringLiteral("Verify backup"), {});
    m_verify->setObjectName(QStringLiteral("recoveryVerify"));
    verify->addWidget(m_verify, 0, Qt::AlignLeft);
    m_verifyCard = new AppCard(verifyBody);
    m_verifyCard->setObjectName(QStringLiteral("recoveryVerifyCard"));
    section->addWidget(m_verifyCard);
    column->addWidget(m_revealSection);
}

void BackupRecoveryScreen::setBusy(bool busy)
{
    m_busy = busy;
    updateView();
}

// Derives the whole view from the current state and changes none of that state, so it can be
// called after each change and any number of times. A wallet that has gone is treated like one
// without a phrase.
void BackupRecoveryScreen::updateView()
{
    const bool hd = m_wallet && m_wallet->isHdWallet();
    m_kindText->setText(hd ? QStringLiteral("Write down your 12/24 words offline. Never share them.")
                           : QStringLiteral("This wallet was imported via private key and has no seed phrase backup flow."));
    m_hdOnly->setVisible(hd);
    QPointer<BackupRecoveryScreen> self(this);
    m_reveal->setText(m_busy ? QStringLiteral("Authenticating...") : QStringLiteral("Reveal seed phrase"));
    m_reveal->setOnPressed(!m_busy && m_risksAcknowledged ? std::function<void()>([self] { if (self) self->revealSeed(); })
                                                          : std::function<void()>());
    m_reveal->updateGeometry();
    // Turns a member function pointer into a guarded callback for the export and import buttons.
    // QPointer has no ->* operator, hence the call through data().
    auto action = [this, self](QCoro::Task<void> (BackupRecoveryScreen::*run)()) {
        return m_busy ? std::function<void()>() : std::function<void()>([self, run] { if (self) (self.data()->*run)(); });
    };
    m_exportButton->setOnPressed(action(&BackupRecoveryScreen::exportEncryptedBackup));
    m_importButton->setOnPressed(action(&BackupRecoveryScreen::importEncryptedBackup));

    const bool revealed = m_phrase.has_value();
    m_revealSection->setVisible(revealed);
    m_continue->setVisible(revealed && !m_verificationMode);
    m_verifyCard->setVisible(revealed && m_verificationMode);
    // Starts as false when there are no fields, because the loop alone would leave an empty
    // challenge looking complete. Each field must then hold something besides spaces: with three
    // fields and one of them blank, the button gets no callback.
    bool complete = !m_challengeFields.isEmpty();
    for (QLineEdit* field : m_challengeFields) complete = complete && !field->text().trimmed().isEmpty();
    m_verify->setText(m_busy ? QStringLiteral("Verifying...") : QStringLiteral("Verify backup"));
    m_verify->setOnPressed(!m_busy && complete ? std::function<void()>([self] { if (self) self->verifyAndComplete(); })
                                               : std::function<void()>());
    m_verify->updateGeometry();
    updateBanner();
}

// The colour follows the count: 11 seconds left is still amber, 10 and fewer are red. The cast
// relies on buildRevealSection having stored a CountdownBanner in m_banner.
void BackupRecoveryScreen::updateBanner()
{
    m_bannerText->setText(QStringLiteral("Seed phrase hides automatically in ") + QString::number(m_secondsLeft) +
                          QStringLiteral(" seconds"));
    static_cast<CountdownBanner*>(m_banner)->setColor(m_secondsLeft > 10 ? amber() : red());
}

// Splits the phrase at spaces and copies each word into a SecretBytes of its own. The loop runs
// one step past the end so that the last word is closed like the others. For "ab  cd", i = 2
// yields "ab", i = 3 finds start = 3 and adds nothing, and i = 6 yields "cd". Runs of spaces and
// spaces at the ends thus give no empty words, and without a phrase the list is empty.
QList<SecretBytes> BackupRecoveryScreen::words() const
{
    QList<SecretBytes> list;
    if (!m_phrase) return list;
    const QByteArrayView phrase = m_phrase->view();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= phrase.size(); ++i) {
        if (i < phrase.size() && phrase.at(i) != ' ') continue;
        if (i > start) list.append(SecretBytes(phrase.sliced(start, i - start)));
        start = i + 1;
    }
    return list;
}

// Draws distinct zero-based positions, repeating a draw that hits one already taken, and sorts
// them so that the fields follow the order of the phrase. Draws of 7, 2, 7, 9 with a count of 3
// give 2, 7, 9. wanted must not exceed wordCount, or the loop could not end: for 2 words and a
// count of 3 it is 2. For 0 words it is 0 and nothing is drawn.
QList<int> BackupRecoveryScreen::drawChallenge(int wordCount, int count)
{
    detail::ensureSodiumReady();
    const int wanted = std::min(std::max(wordCount, 0), count);
    QList<int> indices;
    while (indices.size() < wanted) {
        const int index = static_cast<int>(randombytes_uniform(static_cast<uint32_t>(wordCount)));
        if (!indices.contains(index)) indices.append(index);
    }
    std::sort(indices.begin(), indices.end());
    return indices;
}

// Replaces the fields of an earlier reveal. m_challenge and m_challengeFields stay parallel, entry
// by entry, and verifyAndComplete relies on that to know which word a field asks for. The old
// fields are deleted later, from the event loop, so the list is cleared at once to keep updateView
// from reading them.
void BackupRecoveryScreen::setChallenge(int wordCount)
{
    m_challenge = drawChallenge(wordCount);
    for (QLineEdit* field : m_challengeFields) field->deleteLater();
    m_challengeFields.clear();
    QLayoutItem* item = nullptr;
    while ((item = m_fieldsColumn->takeAt(0)) != nullptr) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const int index : m_challenge) {
        // Positions count from zero inside and from one for the user: index 4 is labelled "Word
        // #5".
        const QString label = QStringLiteral("Word #") + QString::number(index + 1);
        QLineEdit* field = backup_dialogs::secretEdit(label, QStringLiteral("recoveryWordField"), false);
        connect(field, &QLineEdit::textChanged, this, &BackupRecoveryScreen::updateView);
        m_fieldsColumn->addWidget(field);
        m_challengeFields.append(field);
    }
}

void BackupRecoveryScreen::clearChips()
{
    auto* flow = m_chips->layout();
    QLayoutItem* item = nullptr;
    while ((item = flow->takeAt(0)) != nullptr) {
        if (auto* label = qobject_cast<QLabel*>(item->widget())) {
            // The label is only deleted later, from the event loop; until then it would go on
            // holding the word, so its text is dropped now.
            label->clear();
            label->deleteLater();
        }
        delete item;
    }
    // The labels hold no reference any more: each text's buffer is ours alone and is
    // overwritten in place, not a detached copy of it.
    m_chipTexts.clear();
}

// Asks the wallet for the phrase, builds chips and challenge from it and starts the countdown. The
// section becomes visible only with the closing setBusy(false), when chips, fields and time are
// all in place. An absent or blank phrase ends in a warning, with no countdown started.
QCoro::Task<void> BackupRecoveryScreen::revealSeed()
{
    if (m_busy || !m_wallet) co_return;
    QPointer<BackupRecoveryScreen> self(this);
    setBusy(true);
    auto asking = m_wallet->getMnemonicForBackup();
    std::optional<SecretBytes> phrase = co_await std::move(asking);
    if (!self) co_return;
    if (phrase && !isBlankSecret(phrase)) {
        m_phrase = std::move(*phrase);
        // words() reads m_phrase, so the phrase has to be stored first.
        const QList<SecretBytes> phraseWords = words();
        setChallenge(static_cast<int>(phraseWords.size()));
        clearChips();
        m_chipTexts.reserve(static_cast<std::size_t>(phraseWords.size()));
        for (qsizetype i = 0; i < phraseWords.size(); ++i) {
            // Sized up front so that appending never moves the word into a fresh block and
            // frees the old one unwiped.
            const QByteArrayView word = phraseWords.at(i).view();
            WipedText text;
            // A number of two digits takes four characters before the word, as in "12. ", so the
            // eight reserved are enough.
            text.text.reserve(8 + word.size());
            text.text.append(QString::number(i + 1));
            text.text.append(QStringLiteral(". "));
            for (const char c : word) text.text.append(QLatin1Char(c));
            m_chips->layout()->addWidget(chip(text.text));
            m_chipTexts.push_back(std::move(text));
        }
        m_secondsLeft = kRevealSeconds;
        m_revealedAtMs = Clock::instance().monotonicMs();
        m_hideTimer->start(std::chrono::seconds(1));
    } else {
        WalletSnackBar::warning(this, QStringLiteral("No seed phrase available"));
    }
    setBusy(false);
}

void BackupRecoveryScreen::tick()
{
    if (!m_phrase) return;
    // Counted on the monotonic clock, so a late tick never keeps the phrase up longer.
    const qint64 elapsed = Clock::instance().monotonicMs() - m_revealedAtMs;
    // Whole elapsed seconds are subtracted: at 2350 ms that is 2, so the banner shows
    // kRevealSeconds - 2. If ticks were held up for several seconds, the next one jumps straight
    // to the right figure or hides the phrase.
    m_secondsLeft = kRevealSeconds - static_cast<int>(elapsed / 1000);
    if (m_secondsLeft < 1) {
        hideSeed();
        return;
    }
    updateBanner();
    // Aims the next tick at the next full second since the reveal, so that delays do not add up.
    // At 2350 ms the boundary is 3000 and the timer is set for 650 ms; at exactly 3000 it is 4000,
    // a full second away.
    const qint64 nextBoundary = (elapsed / 1000 + 1) * 1000;
    m_hideTimer->start(std::chrono::milliseconds(std::max<qint64>(1, nextBoundary - elapsed)));
}

// Shared by the countdown, the hide button, hideEvent and a finished import. It may be called with
// no phrase on view, as the import can do. updateView comes last, because it reads m_phrase to
// decide whether the section is hidden.
void BackupRecoveryScreen::hideSeed()
{
    m_hideTimer->stop();
    m_phrase.reset();
    clearChips();
    m_secondsLeft = kRevealSeconds;
    updateView();
}

void BackupRecoveryScreen::hideEvent(QHideEvent* event)
{
    // Another page over this one, or the window minimised: the phrase goes with the view.
    if (m_phrase) hideSeed();
    QWidget::hideEvent(event);
}

// Compares the typed words with the phrase and only then tells the wallet that the backup is done.
// A wrong word ends the method before busy is set, so the user can correct it and press again
// while the countdown runs on. After the confirmation it shows a dialog and asks the navigator to
// leave the page once that is closed.
QCoro::Task<void> BackupRecoveryScreen::verifyAndComplete()
{
    if (!m_phrase || !m_wallet || m_busy) co_return;
    QPointer<BackupRecoveryScreen> self(this);
    const QList<SecretBytes> phraseWords = words();
    for (qsizetype i = 0; i < m_challenge.size() && i < m_challengeFields.size(); ++i) {
        const int index = m_challenge.at(i);
        // The list's words are lower-case ASCII: compared letter by letter, with no text copy
        // of the phrase's word.
        const WipedText typed(m_challengeFields.at(i)->text().trimmed().toLower());
        // The lengths are compared first, and a position past the last word fails, so the letter
        // loop does not read outside either text.
        bool same = index < phraseWords.size() && typed.text.size() == phraseWords.at(index).size();
        for (qsizetype k = 0; same && k < typed.text.size(); ++k) {
            const auto expected = static_cast<char>(phraseWords.at(index).data()[k]);
            // Adding 32 turns an ASCII capital into its small letter: 'A' is 65 and 'a' is 97. The
            // typed text was lower-cased above, so both sides are compared in the same case.
            const char lower = expected >= 'A' && expected <= 'Z' ? static_cast<char>(expected + 32) : expected;
            same = typed.text.at(k) == QLatin1Char(lower);
        }
        if (!same) {
            WalletSnackBar::error(this, QStringLiteral("Seed verification failed"));
            co_return;
        }
    }
    setBusy(true);
    try {
        auto confirming = m_wallet->confirmBackupCompleted();
        co_await std::move(confirming);
        if (!self) co_return;
        OverlayHost* host = OverlayHost::of(this);
        if (host) {
            QVBoxLayout* column = nullptr;
            QWidget* body = dialogBody(QStringLiteral("recoveryConfirmed"), QStringLiteral("Backup confirmed"),
                                       QStringLiteral("Your seed phrase has been verified and backup reminder is cleared."), column);
            auto* done = new FilledButton(QStringLiteral("Done"), [body] { closeOverlayOf(body, true); });
            done->setObjectName(QStringLiteral("recoveryConfirmedDone"));
            column->addWidget(done, 0, Qt::AlignRight);
            auto showing = showDialog(host, backup_dialogs::card(body));
            co_await std::move(showing);
            if (!self) co_return;
            if (Navigator* navigator = Navigator::of(this)) navigator->maybePop();
        }
    } catch (...) {
        // Not shown: the hooks for uncaught errors record it.
    }
    // Also reached when there is no overlay host and when an exception was caught, so the page
    // does not stay busy.
    if (self) setBusy(false);
}

// Runs in three steps: a dialog asks for the passphrase twice, the wallet makes the payload, and
// once that has been copied to the clipboard a second dialog shows it. Leaving the first dialog by
// any way other than Create stops before busy is set. An exception from the wallet or the
// clipboard ends in a snack bar message.
QCoro::Task<void> BackupRecoveryScreen::exportEncryptedBackup()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host || m_busy || !m_wallet) co_return;
    QPointer<BackupRecoveryScreen> self(this);
    QVBoxLayout* column = nullptr;
    QWidget* body = dialogBody(QStringLiteral("recoveryExportDialog"), QStringLiteral("Export encrypted backup"),
                               QStringLiteral("Use a strong, unique passphrase (min. 12 characters). Without it you cannot "
                                              "restore this backup."),
                               column);
    QLineEdit* passphrase = backup_dialogs::secretEdit(QStringLiteral("Passphrase"), QStringLiteral("recoveryPassphrase"));
    QLineEdit* confirm = backup_dialogs::secretEdit(QStringLiteral("Confirm passphrase"), QStringLiteral("recoveryPassphraseConfirm"));
    column->addWidget(passphrase);
    column->addWidget(confirm);
    // Shared by the button's callback and this coroutine, as either may outlast the other. The
    // passphrase travels this way because the dialog and its fields may be gone when the wait
    // ends.
    auto answer = std::make_shared<std::optional<SecretBytes>>();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(shell_tab::dialogCancelButton([body] { closeOverlayOf(body, false); }, QStringLiteral("recoveryExportCancel")));
    auto* create = new FilledButton(QStringLiteral("Create"), [body, passphrase, confirm, answer] {
        // Trimmed here just as takeSecret trims below, so the length check and the comparison
        // apply to the very text that becomes the passphrase. Spaces at the ends do not count
        // towards the minimum.
        const QString a = passphrase->text().trimmed();
        const QString b = confirm->text().trimmed();
        if (a.size() < kMinPassphraseLength) {
            WalletSnackBar::error(body, QStringLiteral("Passphrase must be at least 12 characters."));
            return;
        }
        if (a != b) {
            WalletSnackBar::error(body, QStringLiteral("Passphrases do not match."));
            return;
        }
        *answer = backup_dialogs::takeSecret(passphrase, true);
        confirm->clear();
        // The overlay is closed last: the answer must be in place when the waiting coroutine
        // resumes.
        closeOverlayOf(body, true);
    });
    create->setObjectName(QStringLiteral("recoveryExportCreate"));
    buttons->addWidget(create);
    column->addLayout(buttons);
    auto asking = showDialog(host, backup_dialogs::card(body));
    const QVariant result = co_await std::move(asking);
    // Cancel closes with false, and a dialog closed without a value converts to false too. The
    // last test keeps the dereference below from touching an empty optional.
    if (!self || result.toBool() != true || !*answer) co_return;

    setBusy(true);
    try {
        auto exporting = m_wallet->exportEncryptedBackupBlob(std::move(**answer));
        QString payload = co_await std::move(exporting);
        if (!self) co_return;
        auto copying = SecureClipboardService::copySensitiveText(
            payload, std::chrono::seconds(60), SensitiveClipboardKind::generic, [self]() -> QCoro::Task<void> {
                if (self) WalletSnackBar::info(self, QStringLiteral("Backup payload cleared from clipboard"));
                co_return;
            });
        co_await std::move(copying);
        if (!self) co_return;
        QVBoxLayout* shown = nullptr;
        QWidget* created = dialogBody(QStringLiteral("recoveryCreated"), QStringLiteral("Encrypted backup created"),
                                      QStringLiteral("Backup payload copied to clipboard (auto-clear in 60s). Store it "
                                                     "offline with your passphrase."),
                                      shown);
        auto* box = backup_dialogs::monospaceEdit(6, QStringLiteral("recoveryPayload"));
        box->setReadOnly(true);
        box->setPlainText(payload);
        box->setFixedHeight(140);
        shown->addWidget(box);
        // Wiped only now, since the clipboard call and the text box above both need it intact.
        wipeText(payload);
        auto* done = new FilledButton(QStringLiteral("Done"), [created] { closeOverlayOf(created, true); });
        done->setObjectName(QStringLiteral("recoveryCreatedDone"));
        shown->addWidget(done, 0, Qt::AlignRight);
        auto* dialog = backup_dialogs::card(created, 420);
        // The card's padding is 22 on the left and 22 on the right, so a width of 464 leaves the
        // body its full 420.
        dialog->setFixedWidth(420 + 44);
        auto showing = showDialog(host, dialog);
        co_await std::move(showing);
    } catch (...) {
        if (self) WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::export_));
    }
    if (self) setBusy(false);
}

// Asks twice before it acts: first for leave to overwrite the current wallet, then for the
// passphrase and the payload. Busy is set only after both dialogs, so a cancelled import leaves
// the wallet and the page as they were.
QCoro::Task<void> BackupRecoveryScreen::importEncryptedBackup()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host || m_busy || !m_wallet) co_return;
    QPointer<BackupRecoveryScreen> self(this);
    {
        QVBoxLayout* column = nullptr;
        QWidget* body = dialogBody(QStringLiteral("recoveryReplaceDialog"), QStringLiteral("Replace current wallet?"),
                                   QStringLiteral("Importing a backup will overwrite your current wallet and all its accounts. "
                                                  "Make sure you have backed up your existing seed phrase before continuing."),
                                   column);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(shell_tab::dialogCancelButton([body] { closeOverlayOf(body, false); }, QStringLiteral("recoveryReplaceCancel")));
        auto* go = new FilledButton(QStringLiteral("Continue"), [body] { closeOverlayOf(body, true); });
        go->setObjectName(QStringLiteral("recoveryReplaceContinue"));
        buttons->addWidget(go);
        column->addLayout(buttons);
        auto asking = showDialog(host, backup_dialogs::card(body));
        const QVariant goOn = co_await std::move(asking);
        if (!self || goOn.toBool() != true) co_return;
    }

    QVBoxLayout* column = nullptr;
    QWidget* body = dialogBody(QStringLiteral("recoveryImportDialog"), QStringLiteral("Import encrypted backup"), QString(), column);
    QLineEdit* passphrase = backup_dialogs::secretEdit(QStringLiteral("Passphrase"), QStringLiteral("recoveryImportPassphrase"));
    column->addWidget(passphrase);
    QPlainTextEdit* payloadField = backup_dialogs::monospaceEdit(5, QStringLiteral("recoveryImportPayload"));
    payloadField->setPlaceholderText(QStringLiteral("Encrypted backup payload"));
    payloadField->setAccessibleName(QStringLiteral("Encrypted backup payload"));
    column->addWidget(payloadField);
    auto secretAnswer = std::make_shared<std::optional<SecretBytes>>();
    auto payloadAnswer = std::make_shared<QString>();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(shell_tab::dialogCancelButton([body] { closeOverlayOf(body, false); }, QStringLiteral("recoveryImportCancel")));
    auto* import = new FilledButton(QStringLiteral("Import"), [body, passphrase, payloadField, secretAnswer, payloadAnswer] {
        const QString payload = payloadField->toPlainText().trimmed();
        // A vault payload is small; a pasted megabyte is no backup and is not parsed.
        if (passphrase->text().trimmed().size() < kMinPassphraseLength || payload.isEmpty() || payload.size() > kMaxPayloadLength) {
            // A payload of exactly kMaxPayloadLength characters still passes, and one more ends
            // here. The dialog stays open with its fields untouched, so the user can correct them.
            WalletSnackBar::error(body, QStringLiteral("A passphrase (min. 12 characters) and backup payload are required."));
            return;
        }
        *secretAnswer = backup_dialogs::takeSecret(passphrase, true);
        *payloadAnswer = payload;
        payloadField->clear();
        closeOverlayOf(body, true);
    });
    import->setObjectName(QStringLiteral("recoveryImportConfirm"));
    buttons->addWidget(import);
    column->addLayout(buttons);
    auto* dialog = backup_dialogs::card(body, 420);
    auto asking = showDialog(host, dialog);
    const QVariant result = co_await std::move(asking);
    if (!self || result.toBool() != true || !*secretAnswer) co_return;

    setBusy(true);
    try {
        auto importing = m_wallet->importEncryptedBackupBlob(*payloadAnswer, std::move(**secretAnswer));
        co_await std::move(importing);
        if (!self) co_return;
        WalletSnackBar::success(this, QStringLiteral("Encrypted backup imported successfully"));
        // A phrase still on view belongs to the wallet that was just replaced, so it is taken
        // down, and the next reveal starts with the words and not with the verification.
        m_verificationMode = false;
        hideSeed();
    } catch (...) {
        if (self) WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::import_));
    }
    // Reached after a finished import and after a failed one, so the payload is overwritten in
    // both cases.
    wipeText(*payloadAnswer);
    if (self) setBusy(false);
}

} // namespace corvane
