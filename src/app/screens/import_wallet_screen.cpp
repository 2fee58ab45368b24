/*
 * Builds a two-tab form for a recovery phrase or a hex private key and runs the import behind its
 * button. Both panes exist from the start; m_importTab decides which one is visible and which
 * field pasteFromClipboard and importWallet use. Edits in the phrase field go through textChanged
 * to syncWordCount and syncSeedFieldHeight, which recolour the count and fit the box. importWallet
 * is a coroutine: it checks the text, puts it in a SecretBytes, asks about replacement, hands the
 * secret to the use case and then swaps the stack for the app shell. The screen or the wallet may
 * be gone after a co_await, so it tests QPointer copies before it uses either again.
 */
#include "screens/import_wallet_screen.h"
#include "utils/logger.h"

#include "core/crypto/secret_text.h"
#include "core/usecases/wallet_platform_usecases.h"
#include "platform/clipboard.h"
#include "screens/onboarding_widgets.h"
#include "screens/wallet_replace_question.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kFieldFill = 0xFF0B1220;
// Used by both secret fields. ImhSensitiveData asks the input method not to store what is typed;
// without the other two flags a keyboard could suggest words or capitalise them.
constexpr Qt::InputMethodHints kSecretHints = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

// Compares with the ASCII ranges, so digits of other scripts, which QChar::isDigit would accept,
// are refused. An empty text gives true, so the caller has to check the length as well.
bool isHexDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

/// One half of the phrase/key tabs.
class TabSegment : public Pressable {
public:
    explicit TabSegment(const QString& label, QWidget* parent) : Pressable(parent)
    {
        setText(label);
        setAccessibleName(label);
        setHaptic(HapticKind::selectionClick);
        setInkRadius(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_fade.setDuration(200);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_value = v.toReal();
            update();
        });
    }
    // A fade starts from the value now on screen, not from 0 or 1: a tab deselected while it
    // stands at 0.4 fades from 0.4 to 0 without a jump. The constructor of the screen passes
    // animate = false, so the first tab is filled at once.
    void setSelected(bool selected, bool animate)
    {
        // A fade still running would go on writing m_value and undo the direct assignment below.
        m_fade.stop();
        if (!animate) {
            m_value = selected ? 1 : 0;
            update();
            return;
        }
        m_fade.setStartValue(m_value);
        m_fade.setEndValue(selected ? 1.0 : 0.0);
        m_fade.start();
    }

protected:
    void paintContent(QPainter& p) override
    {
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        const QPainterPath shape = roundedShape(box, 12);
        if (m_value > 0) p.fillPath(shape, WalletUiColors::at(WalletUiColors::primary(), m_value));
        paintInk(p, shape);
        const QColor grey = QColor::fromRgba(WalletUiColors::muted);
        // The label switches colour at the halfway point instead of blending: at 0.5 it is still
        // grey, just above that it is white.
        p.setPen(m_value > 0.5 ? QColor(Qt::white) : grey);
        p.setFont(Theme::current().font(TextStyle{14, 600}));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    qreal m_value = 0;
    QVariantAnimation m_fade;
};

/// A dark box with a thin border and corner radius `radius` behind its children.
class BorderedBox : public QWidget {
public:
    BorderedBox(qreal radius, QColor fill, QColor border, QWidget* parent)
        : QWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_border(std::move(border))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset of half a pixel puts the 1-pixel border on whole pixels: the left edge runs
        // along x = 0.5 and its stroke covers 0 to 1. On the widget's very edge half of the stroke
        // would be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(shape, m_fill);
        p.setPen(QPen(m_border, 1));
        p.drawPath(shape);
    }

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_border;
};

/// The key field's show/hide button: an open eye while the key is hidden, a crossed eye while
/// it is shown.
class EyeButton : public Pressable {
public:
    explicit EyeButton(QWidget* parent) : Pressable(parent)
    {
        setFixedSize(36, 36);
        setInkRadius(10);
        setHaptic(HapticKind::selectionClick);
    }
    // The tooltip names what a tap will do, not the present state. It has to be set before the
    // accessible name, which is read back from it.
    void setHidden(bool hidden)
    {
        m_hidden = hidden;
        setToolTip(hidden ? QStringLiteral("Show") : QStringLiteral("Hide"));
        setAccessibleName(toolTip());
        update();
    }

protected:
    void paintContent(QPainter& p) override
    {
        paintInk(p, roundedShape(QRectF(rect()), 10));
        const QColor grey = QColor::fromRgba(WalletUiColors::muted);
        p.setPen(QPen(grey, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QPointF c = QRectF(rect()).center();
        QPainterPath eye;
        eye.moveTo(c.x() - 9, c.y());
        // The control point lies 9 above the centre, but a quadratic curve rises only half as far,
        // so each lid peaks 4.5 from the centre line and leaves room for the pupil of radius 2.6.
        eye.quadTo(c.x(), c.y() - 9, c.x() + 9, c.y());
        eye.quadTo(c.x(), c.y() + 9, c.x() - 9, c.y());
        p.drawPath(eye);
        p.drawEllipse(c, 2.6, 2.6);
        if (!m_hidden) p.drawLine(QPointF(c.x() - 8, c.y() + 8), QPointF(c.x() + 8, c.y() - 8));
    }

private:
    // Agrees with the screen's m_obscureKey at the start. The tooltip and the accessible name stay
    // empty until the first setHidden call, which the screen's constructor makes through
    // setObscureKey.
    bool m_hidden = true;
};

/// The small status icon before the live word count.
class CountIcon : public QWidget {
public:
    // 16 is only the default size: painting fills the whole rect, so the caution card can enlarge
    // the same icon to 20.
    explicit CountIcon(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }
    void set(Glyph glyph, QColor colour)
    {
        m_glyph = glyph;
        m_colour = std::move(colour);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(m_glyph).paint(p, QRectF(rect()), m_colour);
    }

private:
    Glyph m_glyph = Glyph::infoOutline;
    // Holds an invalid colour until set() is called, so callers call it before the icon is shown.
    QColor m_colour;
};

/// The red caution card.
QWidget* buildCautionCard(QWidget* parent)
{
    const QColor red = QColor::fromRgba(WalletUiColors::error);
    auto* card = new BorderedBox(14, WalletUiColors::at(red, 0.08), WalletUiColors::at(red, 0.3), parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* icon = new CountIcon(card);
    icon->setFixedSize(20, 20);
    icon->set(Glyph::shield, red);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new StyledLabel(QStringLiteral("Only import on your own private device. Never share your seed phrase "
                                                "or private key with anyone."),
                                 TextStyle{13, 500, 0, 1.45, WalletUiColors::shiftLightness(red, 0.12)}, card);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return card;
}

/// The failure's own text, without a leading "Exception: ".
QString failureText(const std::exception_ptr& error)
{
    // Rethrowing is how the type behind an exception_ptr is recovered. The pointer must not be
    // null, which holds when it comes from std::current_exception() inside a catch block, as in
    // importWallet.
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        // This handler stands first so that an AppError is shown by its own message().
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Import failed");
    }
    // The prefix is 11 characters long, so "Exception: no vault" becomes "no vault". It is removed
    // once; a second one would stay.
    if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11);
    return text;
}

} // namespace

// Line breaks and tabs count as white space too: "  Alpha\nBETA " becomes "alpha beta".
// importWallet relies on the single spaces when it splits the result into words.
QString ImportWalletScreen::normalizePhrase(const QString& text) { return text.toLower().simplified(); }

// Judges the number of words alone and looks none of them up: 13 words give "13 words — must be 12
// or 24".
QString ImportWalletScreen::wordCountText(const QString& text)
{
    // Splitting an empty string yields one empty part, so without SkipEmptyParts an empty field
    // would count as one word.
    const qsizetype count = text.simplified().split(u' ', Qt::SkipEmptyParts).size();
    if (count == 0) return QStringLiteral("12 or 24 words required");
    if (count == 12 || count == 24) return QString::number(count) + QStringLiteral(" words — valid");
    return QString::number(count) + QStringLiteral(" words — must be 12 or 24");
}

ImportWalletScreen::ImportWalletScreen(QPointer<WalletProvider> wallet, QWidget* parent)
    : QWidget(parent), m_wallet(std::move(wallet))
{
    setObjectName(QStringLiteral("ImportWalletScreen"));
    const QColor grey = QColor::fromRgba(WalletUiColors::muted);
    const QColor border = WalletUiColors::at(Qt::white, 0.1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    outer->addWidget(new CenteredColumnHost(column, this));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    auto* header = new QWidget(column);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 20, 12);
    headerRow->setSpacing(14);
    m_back = new OnboardingBackButton(
        [this] {
            // The navigator is looked up at the tap, not while the screen is being built; if there
            // is none, the tap does nothing.
            if (Navigator* n = Navigator::of(this)) n->pop();
        },
        header);
    headerRow->addWidget(m_back);
    headerRow->addWidget(new StyledLabel(QStringLiteral("Import Wallet"), TextStyle{20, 800}, header), 1);
    columnLayout->addWidget(header);

    auto* scroll = new WalletScrollArea(column);
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(20, 12, 20, 24);
    bodyColumn->setSpacing(16);

    auto* tabs = new BorderedBox(16, QColor::fromRgba(kFieldFill), border, body);
    tabs->setFixedHeight(48);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    const std::array<QString, 2> tabLabels{QStringLiteral("Recovery Phrase"), QStringLiteral("Private Key")};
    for (int i = 0; i < 2; ++i) {
        // The index links the pieces: 0 is the phrase and 1 the key, here, in m_tabs and in
        // setImportTab. setImportTab casts the entries back to TabSegment, so nothing else may be
        // stored there.
        auto* segment = new TabSegment(tabLabels[static_cast<size_t>(i)], tabs);
        segment->setObjectName(i == 0 ? QStringLiteral("phraseTab") : QStringLiteral("keyTab"));
        segment->setSelected(i == 0, false);
        segment->setOnTap([this, i] { setImportTab(i); });
        tabRow->addWidget(segment, 1);
        m_tabs[static_cast<size_t>(i)] = segment;
    }
    bodyColumn->addWidget(tabs);

    // Phrase tab.
    m_phrasePane = new QWidget(body);
    auto* phraseColumn = new QVBoxLayout(m_phrasePane);
    phraseColumn->setContentsMargins(0, 0, 0, 0);
    phraseColumn->setSpacing(10);
    auto* phraseHelp = new StyledLabel(QStringLiteral("Enter your 12 or 24-word recovery phrase. Words are separated by "
                                                      "spaces and are case-insensitive."),
                                       TextStyle{13.5, 400, 0, 1.5, grey}, m_phrasePane);
    phraseHelp->setWordWrap(true);
    phraseColumn->addWidget(phraseHelp);
    auto* seedBox = new BorderedBox(16, QColor::fromRgba(kFieldFill), border, m_phrasePane);
    auto* seedLayout = new QVBoxLayout(seedBox);
    seedLayout->setContentsMargins(14, 10, 14, 10);
    m_seedField = new QTextEdit(seedBox);
    m_seedField->setObjectName(QStringLiteral("seedField"));
    // Pasted text arrives without its fonts and colours, which would otherwise override the style
    // set here.
    m_seedField->setAcceptRichText(false);
    // With undo off the document keeps no stack of earlier text, so words typed and then deleted
    // are not held, and the reformatting in syncSeedFieldHeight adds no undo steps.
    m_seedField->setUndoRedoEnabled(false);
    m_seedField->setFrameShape(QFrame::NoFrame);
    m_seedField->setPlaceholderText(QStringLiteral("word1 word2 word3 ..."));
    m_seedField->setFont(onboardingMonoFont(14));
    m_seedField->setInputMethodHints(kSecretHints);
    // Tab types a tab character instead of leaving the field; normalizePhrase treats it as a space
    // between words.
    m_seedField->setTabChangesFocus(false);
    m_seedField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_seedField->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: white; }"));
    m_seedField->viewport()->setAutoFillBackground(false);
    seedLayout->addWidget(m_seedField);
    phraseColumn->addWidget(seedBox);
    auto* countRow = new QHBoxLayout;
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(6);
    m_wordCountIcon = new CountIcon(m_phrasePane);
    countRow->addWidget(m_wordCountIcon);
    // Starts empty; syncWordCount at the end of the constructor supplies the text and the colour.
    m_wordCount = new StyledLabel(QString(), TextStyle{12.5, 500, 0, 0, grey}, m_phrasePane);
    m_wordCount->setObjectName(QStringLiteral("wordCountLabel"));
    countRow->addWidget(m_wordCount, 1);
    phraseColumn->addLayout(countRow);
    bodyColumn->addWidget(m_phrasePane);

    // Key tab.
    m_keyPane = new QWidget(body);
    auto* keyColumn = new QVBoxLayout(m_keyPane);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(10);
    auto* keyHelp = new StyledLabel(
        QStringLiteral("Enter your private key in hexadecimal format (64 characters, optional 0x prefix)."),
        TextStyle{13.5, 400, 0, 1.5, grey}, m_keyPane);
    keyHelp->setWordWrap(true);
    keyColumn->addWidget(keyHelp);
    auto* keyBox = new BorderedBox(16, QColor::fromRgba(kFieldFill), border, m_keyPane);
    auto* keyRow = new QHBoxLayout(keyBox);
    keyRow->setContentsMargins(14, 6, 6, 6);
    m_keyField = new QLineEdit(keyBox);
    m_keyField->setObjectName(QStringLiteral("keyField"));
    m_keyField->setPlaceholderText(QStringLiteral("0x..."));
    m_keyField->setFont(onboardingMonoFont(14));
    m_keyField->setInputMethodHints(kSecretHints);
    m_keyField->setFrame(false);
    m_keyField->setMinimumHeight(36);
    m_keyField->setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; color: white; lineedit-password-character: 8226; }"));
    keyRow->addWidget(m_keyField, 1);
    auto* eye = new EyeButton(keyBox);
    eye->setObjectName(QStringLiteral("keyVisibilityButton"));
    eye->setOnTap([this] { setObscureKey(!m_obscureKey); });
    // Stored as a Pressable, but setObscureKey casts it back to EyeButton, so it must point to
    // one.
    m_eye = eye;
    keyRow->addWidget(m_eye);
    keyColumn->addWidget(keyBox);
    bodyColumn->addWidget(m_keyPane);
    // Has to be done by hand: m_importTab is already 0, and setImportTab(0) would return before it
    // touched the panes.
    m_keyPane->hide();

    // Belongs to the body and not to a pane, so one button serves both tabs; pasteFromClipboard
    // chooses the field.
    m_paste = new OnboardingButton(QStringLiteral("Paste from Clipboard"), OnboardingButton::Style::ghost, 44, 12, body);
    m_paste->setObjectName(QStringLiteral("pasteButton"));
    m_paste->setOnTap([this] { pasteFromClipboard(); });
    bodyColumn->addWidget(m_paste);
    bodyColumn->addWidget(buildCautionCard(body));

    m_submit = new OnboardingButton(QStringLiteral("Import Wallet"), OnboardingButton::Style::primary, 52, 16, body);
    m_submit->setObjectName(QString::fromLatin1(submitButtonName));
    m_submit->setGlow(true);
    m_submit->setOnTap([this] { importWallet(); });
    bodyColumn->addWidget(m_submit);
    bodyColumn->addStretch();
    scroll->setContent(body);
    columnLayout->addWidget(scroll, 1);

    // textChanged also fires when code changes the text, so a paste and clearFields refresh the
    // count and the height without calling these themselves.
    connect(m_seedField, &QTextEdit::textChanged, this, [this] {
        syncWordCount();
        syncSeedFieldHeight();
    });
    // The field is empty here and has sent no signal yet, so the first state is set by direct
    // calls. A QLineEdit starts in Normal echo mode, so without this one the key would be readable
    // while the eye reports it hidden.
    setObscureKey(true);
    syncWordCount();
    syncSeedFieldHeight();
}

// Runs while the child widgets still exist, since QWidget's own destructor deletes them
// afterwards. Clearing the phrase field fires textChanged, whose handler still finds the count
// label and icon alive.
ImportWalletScreen::~ImportWalletScreen() { clearFields(); }

// Called on success and on destruction, but not after a failed or declined import, so the user can
// correct the text and try again.
void ImportWalletScreen::clearFields()
{
    if (m_seedField) m_seedField->clear();
    if (m_keyField) m_keyField->clear();
}

// The text in the pane being hidden is kept, and comes back when its tab is chosen again. The
// early return keeps a tap on the current tab from starting its fade anew.
void ImportWalletScreen::setImportTab(int index)
{
    if (index == m_importTab) return;
    m_importTab = index;
    for (int i = 0; i < 2; ++i) static_cast<TabSegment*>(m_tabs[static_cast<size_t>(i)])->setSelected(i == index, true);
    m_phrasePane->setVisible(index == 0);
    m_keyPane->setVisible(index == 1);
}

// Only the display changes: text() returns the real key in both echo modes, so importWallet need
// not care which one is set.
void ImportWalletScreen::setObscureKey(bool obscure)
{
    m_obscureKey = obscure;
    m_keyField->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    static_cast<EyeButton*>(m_eye)->setHidden(obscure);
}

void ImportWalletScreen::syncWordCount()
{
    const QString text = m_seedField->toPlainText();
    // Counted the same way as in wordCountText. The two must stay alike, or the colour and the
    // icon would contradict the text: 11 words take the error colour, 12 the success colour, 13
    // the error colour again.
    const qsizetype count = text.simplified().split(u' ', Qt::SkipEmptyParts).size();
    QColor colour = QColor::fromRgba(WalletUiColors::muted);
    Glyph glyph = Glyph::infoOutline;
    if (count == 12 || count == 24) {
        colour = QColor::fromRgba(WalletUiColors::success);
        glyph = Glyph::checkCircle;
    } else if (count > 0) {
        colour = QColor::fromRgba(WalletUiColors::error);
        glyph = Glyph::errorOutline;
    }
    m_wordCount->setText(wordCountText(text));
    m_wordCount->setTextStyle(TextStyle{12.5, 500, 0, 0, colour});
    static_cast<CountIcon*>(m_wordCountIcon)->set(glyph, colour);
}

void ImportWalletScreen::syncSeedFieldHeight()
{
    // Changing the block format can emit textChanged, whose handler calls this method again;
    // without the flag it could recurse without end.
    if (m_formatting) return;
    m_formatting = true;
    // 1.7 line height on every block, then 4 to 6 lines of room.
    QTextCursor cursor(m_seedField->document());
    // The whole document is formatted at each change because setPlainText starts new blocks that
    // lack the line height.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(170, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
    const qreal line = QFontMetricsF(m_seedField->font()).height() * 1.7;
    const qreal content = m_seedField->document()->size().height();
    // With a font height of 20 a line is 34. A document 100 high needs 2.94 lines; ceil makes that
    // 3 and the clamp 4, so with a margin of 4 the field becomes 4 * 34 + 2 * 4 = 144 high. Text
    // beyond six lines scrolls inside the field.
    const int lines = std::clamp(static_cast<int>(std::ceil(content / line)), 4, 6);
    m_seedField->setFixedHeight(static_cast<int>(std::ceil(lines * line + 2 * m_seedField->document()->documentMargin())));
    m_formatting = false;
}

// Holds no co_await, so it runs to its end within the tap. An empty clipboard leaves the field as
// it was; otherwise the pasted text replaces the whole content instead of being inserted at the
// cursor.
QCoro::Task<void> ImportWalletScreen::pasteFromClipboard()
{
    QString text = Clipboard::instance().text();
    if (text.isEmpty()) co_return;
    QString trimmed = text.trimmed();
    wipeText(text);
    // A phrase or key does not stay on the clipboard once it is in the field: any other
    // program could read it there.
    try {
        // Guarded on its own, so a clipboard that cannot be emptied is logged and the paste still
        // goes on.
        Clipboard::instance().setText(QString());
    } catch (...) {
        Logger::error(QStringLiteral("ImportWalletScreen: the clipboard could not be emptied after a paste"), std::current_exception());
    }
    if (m_importTab == 1) {
        m_keyField->setText(trimmed);
    } else {
        m_seedField->setPlainText(trimmed);
    }
    wipeText(trimmed);
    playHaptic(HapticKind::lightImpact);
}

// Looks for the overlay host above this widget; without one there is nowhere to show the text and
// it is dropped.
void ImportWalletScreen::showFailure(const QString& text)
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    SnackBarSpec spec;
    spec.background = WalletUiColors::at(WalletUiColors::error, 0.9);
    spec.duration = std::chrono::milliseconds(4000);
    spec.icon = Glyph::errorOutline;
    spec.accent = Qt::white;
    spec.message = text;
    spec.borderColor = QColor(Qt::transparent);
    host->snackBars()->enqueue(spec);
}

// Each failure, of the form or of the import, is thrown and ends in the one catch block below,
// which shows it. The early returns for a vanished screen skip the button reset, since no button
// is left.
QCoro::Task<void> ImportWalletScreen::importWallet()
{
    QPointer<ImportWalletScreen> self(this);
    // Stops a second import while the first waits at a co_await, when the event loop is running
    // and taps can still arrive.
    if (m_importing) co_return;
    // A copy in the coroutine's own frame: m_wallet dies with the screen, and the import may
    // outlive the screen.
    QPointer<WalletProvider> wallet = m_wallet;
    m_importing = true;
    m_submit->setBusy(true);
    m_submit->setActive(false);
    try {
        if (!wallet) throw StateError(QStringLiteral("Wallet state is no longer available"));
        // The form is checked before anything changes, and before the replace question.
        const bool keyTab = m_importTab == 1;
        // keyTab is read once, before the first co_await. The tab may be switched while the
        // question is open, and the secret must still go to the call that fits it.
        SecretBytes secret;
        if (keyTab) {
            QString text = m_keyField->text().trimmed();
            if (text.isEmpty()) throw AppError(QStringLiteral("Please enter your private key"));
            // One prefix in either case is dropped, so 66 characters starting with 0x leave 64. A
            // bare "0x" leaves nothing and fails the length check below.
            if (text.startsWith(QLatin1String("0x"))) {
                text.remove(0, 2);
            } else if (text.startsWith(QLatin1String("0X"))) {
                text.remove(0, 2);
            }
            const bool wellFormed = text.size() == 64 && isHexDigits(text);
            if (!wellFormed) {
                // Wiped before the throw, because leaving the scope would free the string's memory
                // without overwriting it.
                wipeText(text);
                throw AppError(QStringLiteral("Invalid private key — must be a 64-character hex string."));
            }
            secret = SecretBytes::adopt(text.toUtf8());
            wipeText(text);
        } else {
            QString raw = m_seedField->toPlainText();
            QString phrase = normalizePhrase(raw);
            wipeText(raw);
            if (phrase.isEmpty()) throw AppError(QStringLiteral("Please enter your seed phrase"));
            const qsizetype count = phrase.split(u' ', Qt::SkipEmptyParts).size();
            if (count != 12 && count != 24) {
                wipeText(phrase);
                // The message carries the number of words and none of the words themselves.
                throw AppError(QStringLiteral("Invalid seed phrase — expected 12 or 24 words, got %1.").arg(count));
            }
            secret = SecretBytes::adopt(phrase.toUtf8());
            wipeText(phrase);
        }

        auto confirmWalletReplacementTask = confirmWalletReplacement(QPointer<QWidget>(this), wallet);
        // A refusal is not an error: control skips the block below, clears the secret and frees
        // the button, with the fields still filled.
        const bool proceed = co_await std::move(confirmWalletReplacementTask);
        // Must come before any use of a member, since the screen may have been closed while the
        // question was open.
        if (!self) co_return;
        if (proceed) {
            if (!wallet) throw StateError(QStringLiteral("Wallet state is no longer available"));
            auto ensureAuthenticationCompatibilityTask = wallet->ensureAuthenticationCompatibility();
            // Only local variables and the wallet are used from here to the end of the import, so
            // closing the screen meanwhile does not stop it; self is tested again after it.
            const bool compatible = co_await std::move(ensureAuthenticationCompatibilityTask);
            // An incompatible device does not end the import: protection is switched off first and
            // the import goes on. If the wallet went away during the wait, this step is skipped
            // and the next check throws.
            if (!compatible && wallet) {
                auto setBiometricProtectionEnabledTask = wallet->setBiometricProtectionEnabled(false);
                co_await std::move(setBiometricProtectionEnabledTask);
            }
            if (!wallet) throw StateError(QStringLiteral("Wallet state is no longer available"));
            // The repository is made from a dereferenced pointer, so the null check has to stand
            // directly before it, after the last wait.
            ImportWalletUseCase useCase(std::make_shared<ProviderWalletRepository>(*wallet));
            if (keyTab) {
                auto fromPrivateKeyTask = useCase.fromPrivateKey(std::move(secret));
                co_await std::move(fromPrivateKeyTask);
            } else {
                auto fromMnemonicTask = useCase.fromMnemonic(std::move(secret));
                co_await std::move(fromMnemonicTask);
            }
            if (!self) co_return;
            if (!wallet || !wallet->biometricProtectionEnabled()) {
                // Queued before the stack is replaced, because the host is found from this screen,
                // which must still be in place.
                if (OverlayHost* host = OverlayHost::of(this)) {
                    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                                QStringLiteral("Wallet imported. Biometric protection is "
                                                                               "unavailable on this device."));
                    spec.duration = std::chrono::milliseconds(4000);
                    host->snackBars()->enqueue(spec);
                }
            }
            // Emptied here and not left to the destructor, which runs only once the screen is
            // deleted.
            clearFields();
            replaceStackWithAppShell(this);
        }
        // Matters most after a refusal: the secret was not handed to the use case then and still
        // holds the phrase or key.
        secret.clear();
    } catch (...) {
        // With the screen gone there is no host to search from, so a late failure ends here
        // unseen.
        if (!self) co_return;
        showFailure(failureText(std::current_exception()));
    }
    // Reached after a success, a refusal and a shown failure alike. Replacing the stack may have
    // deleted the screen, hence one more test before the button is freed.
    if (!self) co_return;
    m_importing = false;
    m_submit->setBusy(false);
    m_submit->setActive(true);
}

} // namespace corvane
