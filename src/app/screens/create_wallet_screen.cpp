/*
 * Shows a new recovery phrase, quizzes the user on three of its words, then creates the wallet
 * from it. A zero-delay timer starts createSeedPreview, which makes the phrase, draws the three
 * positions and the offered words, and lets buildPhraseViews fill the widgets. Taps on chips and
 * slots change m_selectedSlots, and syncStep2 redraws slots, chips and the confirm button from
 * that map. finishSetup checks the picks before it asks about replacing a wallet and stores the
 * phrase. The coroutines keep a QPointer to the screen, because it can be deleted while they wait.
 */
#include "screens/create_wallet_screen.h"

#include "core/crypto/secret_text.h"
#include "core/security/secure_clipboard_service.h"
#include "screens/onboarding_widgets.h"
#include "screens/wallet_replace_question.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_provider.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <sodium.h>

namespace corvane {

namespace {

constexpr QRgb kCellFill = 0xFF0E1628;

QStringList splitWords(const SecretBytes& phrase)
{
    // Empty parts are skipped, so doubled, leading or trailing spaces do not shift the word
    // positions, and an empty phrase gives an empty list.
    return QString::fromUtf8(phrase.view()).split(u' ', Qt::SkipEmptyParts);
}

void wipeList(QStringList& words)
{
    // The texts are wiped before the list is cleared, because clearing alone would only release
    // them.
    for (QString& w : words) wipeText(w);
    words.clear();
}

/// A uniform index below `bound` from the system's secure source (no modulo bias).
int secureIndex(int bound)
{
    // The bound must be positive: a negative one would turn into a huge unsigned number. A bound
    // of 1 gives 0.
    return static_cast<int>(randombytes_uniform(static_cast<uint32_t>(bound)));
}

void secureShuffle(QStringList& list)
{
    // A Fisher-Yates shuffle from the end: position i swaps with a random position from 0 to i.
    // The bound is i + 1 so that an item may also stay where it is, without which the orders would
    // not be equally likely. Lists of zero or one item are left alone.
    for (qsizetype i = list.size() - 1; i > 0; --i) list.swapItemsAt(i, secureIndex(static_cast<int>(i + 1)));
}

/// One numbered word of the grid.
class SeedCell : public QWidget {
public:
    SeedCell(int number, const QString& word, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("seedCell"));
        // Number and word live in dynamic properties instead of fields, so that holdsPhrase and
        // wipeSecrets can read and empty them through a plain QWidget pointer.
        setProperty("number", number);
        setProperty("word", word);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-point inset keeps the one-point outline inside the widget, where it would
        // otherwise be cut off at the edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, QColor::fromRgba(kCellFill));
        p.setPen(QPen(WalletUiColors::at(Qt::white, 0.06), 1));
        p.drawPath(shape);
        const int number = property("number").toInt();
        const QString word = property("word").toString();
        // Number 0 marks a filler cell that completes the last row: it gets the background and
        // outline but no text.
        if (number <= 0) return;
        const QFont numberFont = onboardingMonoFont(11);
        p.setFont(numberFont);
        p.setPen(QColor::fromRgba(WalletUiColors::muted));
        // The number column is as wide as "24" in every cell, so one-digit and two-digit numbers
        // line up on the right and the words start at the same x.
        const QRect numberBox(10, 0, QFontMetrics(numberFont).horizontalAdvance(QStringLiteral("24")) + 2, height());
        p.drawText(numberBox, Qt::AlignVCenter | Qt::AlignRight, QString::number(number));
        const QFont wordFont = Theme::current().font(TextStyle{14, 600});
        p.setFont(wordFont);
        p.setPen(Qt::white);
        // The word box starts 8 points after the number box and ends 8 points before the right
        // edge. In a very narrow cell its width can go negative, hence the lower limit of 0 when
        // eliding.
        const QRect wordBox(numberBox.right() + 8, 0, width() - numberBox.right() - 16, height());
        p.drawText(wordBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(wordFont).elidedText(word, Qt::ElideRight, std::max(0, wordBox.width())));
    }
};

/// The amber card under the phrase.
class WarningCard : public QWidget {
public:
    explicit WarningCard(QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        auto* lock = shell_tab::glyphLabel(ShellGlyph::lock, QColor::fromRgba(WalletUiColors::warning), 20);
        lock->setParent(this);
        row->addWidget(lock, 0, Qt::AlignTop);
        auto* text = new StyledLabel(QStringLiteral("Never share your recovery phrase. Anyone with these words can access "
                                                    "your funds and cannot be recovered."),
                                     TextStyle{13, 500, 0, 1.45, QColor::fromRgba(WalletUiColors::warning)}, this);
        text->setWordWrap(true);
        row->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(shape, WalletUiColors::at(WalletUiColors::warning, 0.08));
        p.setPen(QPen(WalletUiColors::at(WalletUiColors::warning, 0.3), 1));
        p.drawPath(shape);
    }
};

/// The header's 3-point progress bar.
class StepProgress : public QWidget {
public:
    explicit StepProgress(QWidget* parent) : QWidget(parent) { setFixedHeight(3); }
    // Takes a share of the full width from 0 to 1 and does not clamp it. The screen passes 0.5 for
    // step 1, which is also the starting value, and 1.0 for step 2.
    void setFraction(qreal f)
    {
        m_fraction = f;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), WalletUiColors::at(Qt::white, 0.06));
        p.fillRect(QRectF(0, 0, width() * m_fraction, height()), WalletUiColors::primary());
    }

private:
    qreal m_fraction = 0.5;
};

/// One of the three answer slots.
class VerifySlot : public Pressable {
public:
    VerifySlot(QString label, QWidget* parent) : Pressable(parent), m_label(std::move(label))
    {
        setFixedHeight(52);
        setInkRadius(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_fade.setDuration(200);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_value = v.toReal();
            update();
        });
    }
    // An empty word empties the slot. An empty slot takes no taps, since there is nothing to put
    // back, and its accessible name is the bare label such as "#4".
    void setWord(const QString& word)
    {
        const bool filled = !word.isEmpty();
        // The fade runs only when the slot changes between empty and filled. The old state is read
        // from text(), so this test has to come before setText. Starting from the current m_value
        // keeps a reversal in mid-fade from jumping.
        if (filled != !text().isEmpty()) {
            m_fade.stop();
            m_fade.setStartValue(m_value);
            m_fade.setEndValue(filled ? 1.0 : 0.0);
            m_fade.start();
        }
        setText(word);
        setAccessibleName(m_label + (filled ? QStringLiteral(" ") + word : QString()));
        setInteractive(filled);
        update();
    }

protected:
    void paintContent(QPainter& p) override
    {
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const QPainterPath shape = roundedShape(box, 12);
        const QColor green = QColor::fromRgba(WalletUiColors::success);
        p.fillPath(shape, QColor::fromRgba(kCellFill));
        if (m_value > 0) p.fillPath(shape, WalletUiColors::at(green, 0.1 * m_value));
        paintInk(p, shape);
        // The green fill grows with the fade, while the outline changes colour in one step at the
        // halfway point.
        p.setPen(QPen(m_value > 0.5 ? WalletUiColors::at(green, 0.6) : WalletUiColors::at(Qt::white, 0.1), 1.2));
        p.drawPath(shape);
        const QFont small = onboardingMonoFont(10);
        p.setFont(small);
        p.setPen(QColor::fromRgba(WalletUiColors::muted));
        p.drawText(QRect(0, 6, width(), 14), Qt::AlignHCenter, m_label);
        const QFont wordFont = Theme::current().font(TextStyle{14, 600});
        p.setFont(wordFont);
        const QString word = text();
        p.setPen(word.isEmpty() ? QColor::fromRgba(WalletUiColors::muted) : green);
        const QRect wordBox(6, 20, width() - 12, height() - 24);
        p.drawText(wordBox, Qt::AlignCenter,
                   word.isEmpty() ? QStringLiteral("···")
                                  : QFontMetrics(wordFont).elidedText(word, Qt::ElideRight, wordBox.width()));
    }

private:
    QString m_label;
    qreal m_value = 0;
    QVariantAnimation m_fade;
};

/// One word offered in step 2.
class WordChip : public Pressable {
public:
    explicit WordChip(QWidget* parent) : Pressable(parent)
    {
        setObjectName(QStringLiteral("wordChip"));
        setInkRadius(10);
        setHaptic(HapticKind::none);
        m_fade.setDuration(150);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_dim = v.toReal();
            update();
        });
    }
    // syncStep2 calls this for each chip after each change, so most calls repeat the state the
    // chip already has. The fade then runs from the current m_dim to the same value and nothing
    // visible moves. Disabling the chip is what prevents the same chip from being placed twice.
    void setUsed(bool used)
    {
        setEnabled(!used);
        m_fade.stop();
        m_fade.setStartValue(m_dim);
        m_fade.setEndValue(used ? 1.0 : 0.0);
        m_fade.start();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(TextStyle{14, 600}));
        // The width is the text plus 16 points on each side. ChipFlow places chips by this size,
        // so the font here has to match the one used in paintContent.
        return {fm.horizontalAdvance(text()) + 32, 40};
    }

protected:
    void paintContent(QPainter& p) override
    {
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const QPainterPath shape = roundedShape(box, 10);
        // A fully used chip is drawn at 1 - 0.65 = 0.35 opacity. The painter's opacity covers
        // fill, ink, outline and text alike.
        p.setOpacity(1.0 - 0.65 * m_dim);
        p.fillPath(shape, WalletUiColors::at(WalletUiColors::primary(), 0.12));
        paintInk(p, shape);
        p.setPen(QPen(WalletUiColors::at(WalletUiColors::primary(), 0.4), 1));
        p.drawPath(shape);
        p.setFont(Theme::current().font(TextStyle{14, 600}));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    qreal m_dim = 0;
    QVariantAnimation m_fade;
};

/// Lays its children out left to right, wrapping onto new lines, 8 points apart both ways.
class ChipFlow : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    // Measures without moving anything. The same arrange call with place set does the layout on
    // resize, so the height reported and the height used come from one calculation.
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 100))}; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

private:
    // Walks the children in order and returns the height they need at this width. Three 90 by 40
    // chips in a width of 200 go to x = 0 and x = 98; the third would end at 286, so it wraps to y
    // = 48 and the result is 88. With no visible children the result is 0.
    int arrange(int width, bool place) const
    {
        int x = 0;
        int y = 0;
        int line = 0;
        for (QObject* o : children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isHidden()) continue;
            const QSize s = w->sizeHint();
            // The x > 0 test lets a chip wider than the whole row stay at the start of its line
            // instead of leaving an empty line above it. When placed, it is cut to the available
            // width.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            if (place) w->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + 8;
            line = std::max(line, s.height());
        }
        return y + line;
    }
};

/// The three slots side by side, 8 points apart, moved sideways by the shake.
class SlotRow : public QWidget {
public:
    using QWidget::QWidget;
    // Moves the slots themselves and not the row, so the layout around the row is not disturbed by
    // the shake.
    void setShift(qreal shift)
    {
        m_shift = shift;
        place();
    }
    qreal shift() const { return m_shift; }
    QSize sizeHint() const override { return {300, 52}; }
    QSize minimumSizeHint() const override { return {0, 52}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        QList<QWidget*> slots;
        for (QObject* o : children())
            if (auto* w = qobject_cast<QWidget*>(o)) slots.append(w);
        if (slots.isEmpty()) return;
        const int gap = 8;
        const int n = static_cast<int>(slots.size());
        // The gaps come off first and the rest is shared equally. At width 300 with three slots,
        // each gets (300 - 16) / 3 = 94.67, so they start at x = 0, 103 and 205 and are 94 wide.
        // Positions are rounded from the exact value, so rounding errors do not add up across the
        // row.
        const qreal each = (width() - gap * (n - 1)) / qreal(n);
        for (int i = 0; i < n; ++i) {
            slots[i]->setGeometry(int(std::lround(m_shift + i * (each + gap))), 0, int(each), 52);
        }
    }
    qreal m_shift = 0;
};

StyledLabel* wrapped(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Maps animation progress from 0 to 1 to a sideways offset by linear interpolation between six
// points, which makes five equal segments. For t = 0.1 the scaled value is 0.5, halfway from 0 to
// -10, so the result is -5. For t = 0.3 it is 1.5, halfway from -10 to 10, so the result is 0.
qreal CreateWalletScreen::shakeOffsetAt(qreal t)
{
    static constexpr std::array<qreal, 6> points{0, -10, 10, -6, 6, 0};
    const qreal scaled = std::clamp(t, 0.0, 1.0) * 5;
    // The cap of 4 matters at t = 1: the scaled value is 5, and without the cap i + 1 would read
    // past the last point. With it, local becomes 1 and the result is the last point, 0.
    const int i = std::min(4, static_cast<int>(scaled));
    const qreal local = scaled - i;
    return points[static_cast<size_t>(i)] + (points[static_cast<size_t>(i) + 1] - points[static_cast<size_t>(i)]) * local;
}

// Any word count other than 24 becomes 12. An empty source is replaced by the wallet provider's
// own generator. All three pages are built here, but grid, slots and chips stay empty until
// buildPhraseViews has a phrase to show.
CreateWalletScreen::CreateWalletScreen(QPointer<WalletProvider> wallet, int wordCount, PhraseSource source, QWidget* parent)
    : QWidget(parent), m_wallet(std::move(wallet)), m_wordCount(wordCount == 24 ? 24 : 12), m_source(std::move(source))
{
    setObjectName(QStringLiteral("CreateWalletScreen"));
    if (!m_source) m_source = [](int count) { return WalletProvider::generateMnemonic(count); };
    const QColor grey = QColor::fromRgba(WalletUiColors::muted);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Pages are chosen by index, so the order in which they are added is fixed: 0 is loading, 1 is
    // the failure notice and 2 is the main page. createSeedPreview relies on these numbers.
    m_pages = new QStackedWidget(this);
    outer->addWidget(new CenteredColumnHost(m_pages, this));

    // Loading: spinner and text only, no way back while the phrase is made.
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new ProgressRing(36, loading), 0, Qt::AlignHCenter);
    loadingColumn->addSpacing(16);
    auto* loadingText = new StyledLabel(QStringLiteral("Generating secure seed phrase..."), TextStyle{14, 500, 0, 0, grey}, loading);
    loadingText->setAlignment(Qt::AlignHCenter);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch();
    m_pages->addWidget(loading);

    // A phrase that could not be made: the reason and a way back.
    auto* failure = new QWidget;
    auto* failureColumn = new QVBoxLayout(failure);
    failureColumn->setContentsMargins(20, 0, 20, 0);
    failureColumn->addStretch();
    m_failureText = wrapped(QString(), TextStyle{15, 500, 0, 1.4, QColor::fromRgba(WalletUiColors::error)}, failure);
    m_failureText->setObjectName(QStringLiteral("generationError"));
    m_failureText->setAlignment(Qt::AlignHCenter);
    failureColumn->addWidget(m_failureText);
    failureColumn->addSpacing(20);
    auto* failureBack = new OnboardingButton(QStringLiteral("Go Back"), OnboardingButton::Style::outline, 52, 14, failure);
    failureBack->setObjectName(QStringLiteral("generationBackButton"));
    failureBack->setHaptic(HapticKind::selectionClick);
    failureBack->setOnTap([this] {
        if (Navigator* n = Navigator::of(this)) n->pop();
    });
    failureColumn->addWidget(failureBack);
    failureColumn->addStretch();
    m_pages->addWidget(failure);

    auto* main = new QWidget;
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(0);
    auto* header = new QWidget(main);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 20, 12);
    headerRow->setSpacing(14);
    m_back = new OnboardingBackButton([this] { goBack(); }, header);
    headerRow->addWidget(m_back, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new StyledLabel(QStringLiteral("Your Recovery Phrase"), TextStyle{20, 800}, header);
    m_title->setObjectName(QStringLiteral("createTitle"));
    m_subtitle = new StyledLabel(QStringLiteral("Step 1 of 2 — Write down your phrase"), TextStyle{12.5, 500, 0, 0, grey}, header);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    mainColumn->addWidget(header);
    m_progress = new StepProgress(main);
    mainColumn->addWidget(m_progress);

    // Index 0 is the phrase and index 1 the check, which is what setConfirmStep expects.
    m_steps = new QStackedWidget(main);
    auto* scroll1 = new WalletScrollArea(m_steps);
    auto* step1 = new QWidget;
    auto* step1Column = new QVBoxLayout(step1);
    step1Column->setContentsMargins(20, 20, 20, 24);
    step1Column->setSpacing(18);
    step1Column->addWidget(wrapped(QStringLiteral("Write down all words in the correct order. Keep it secret and safe — "
                                                  "this is the only way to recover your wallet."),
                                   TextStyle{14, 400, 0, 1.5, grey}, step1));
    m_grid = new QWidget(step1);
    m_grid->setObjectName(QStringLiteral("seedGrid"));
    step1Column->addWidget(m_grid);
    step1Column->addWidget(new WarningCard(step1));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_copy = new OnboardingButton(QStringLiteral("📋  Copy All"), OnboardingButton::Style::outline, 52, 14, step1);
    m_copy->setObjectName(QStringLiteral("copyAllButton"));
    // The returned task is dropped here and for finishSetup. A QCoro task starts at once and runs
    // on without its handle, so these coroutines handle their own errors and a deleted screen.
    m_copy->setOnTap([this] { copyAll(); });
    m_continue = new OnboardingButton(QStringLiteral("I've written it down →"), OnboardingButton::Style::primary, 52, 14, step1);
    m_continue->setObjectName(QStringLiteral("writtenDownButton"));
    m_continue->setOnTap([this] { setConfirmStep(true); });
    actions->addWidget(m_copy, 1);
    actions->addWidget(m_continue, 2);
    step1Column->addLayout(actions);
    step1Column->addStretch();
    scroll1->setContent(step1);
    m_steps->addWidget(scroll1);

    auto* scroll2 = new WalletScrollArea(m_steps);
    auto* step2 = new QWidget;
    auto* step2Column = new QVBoxLayout(step2);
    step2Column->setContentsMargins(20, 20, 20, 24);
    step2Column->setSpacing(18);
    m_instruction = wrapped(QString(), TextStyle{14, 400, 0, 1.5, grey}, step2);
    m_instruction->setObjectName(QStringLiteral("verifyInstruction"));
    step2Column->addWidget(m_instruction);
    m_slotRow = new SlotRow(step2);
    m_slotRow->setFixedHeight(52);
    step2Column->addWidget(m_slotRow);
    m_chipFlow = new ChipFlow(step2);
    m_chipFlow->setObjectName(QStringLiteral("wordChips"));
    step2Column->addWidget(m_chipFlow);
    m_confirm = new OnboardingButton(QStringLiteral("Confirm & Create Wallet"), OnboardingButton::Style::primary, 52, 14, step2);
    m_confirm->setObjectName(QStringLiteral("confirmCreateButton"));
    m_confirm->setOnTap([this] { finishSetup(); });
    // The button stays inactive until syncStep2 finds the answer complete.
    m_confirm->setActive(false);
    step2Column->addWidget(m_confirm);
    step2Column->addStretch();
    scroll2->setContent(step2);
    m_steps->addWidget(scroll2);
    mainColumn->addWidget(m_steps, 1);
    m_pages->addWidget(main);

    m_shake.setDuration(shakeMs);
    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    connect(&m_shake, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { static_cast<SlotRow*>(m_slotRow)->setShift(shakeOffsetAt(v.toReal())); });
    // Puts the slots back exactly in place once the shake has run out.
    connect(&m_shake, &QVariantAnimation::finished, this, [this] { static_cast<SlotRow*>(m_slotRow)->setShift(0); });

    m_pages->setCurrentIndex(0);
    // The loading view is drawn first; the phrase follows on the next turn of the loop.
    QTimer::singleShot(0, this, [this] { createSeedPreview(); });
}

// The child widgets still exist at this point, since QWidget deletes them in its own destructor
// afterwards. That is why wipeSecrets can still empty the cells, chips and slots.
CreateWalletScreen::~CreateWalletScreen() { wipeSecrets(); }

// Makes the phrase and everything derived from it, then switches to the main page. An exception on
// the way, including a lost wallet provider, ends on the failure page. Fields are filled only
// after the last wait, and the screen is tested right after that wait.
QCoro::Task<void> CreateWalletScreen::createSeedPreview()
{
    QPointer<CreateWalletScreen> self(this);
    try {
        if (!m_wallet) throw StateError(QStringLiteral("Wallet state is no longer available"));
        // libsodium has to be initialised before its random functions are used. A repeated call
        // returns 1 and does no harm; only a negative result is a failure.
        if (sodium_init() < 0) throw AppError(QStringLiteral("The secure random source is unavailable"));
        ProviderWalletRepository repository(*m_wallet);
        SecretBytes phrase;
        // Looks for a phrase without repeated words, so that each offered chip stands for one
        // position. An empty result counts as distinct but leaves phrase empty, so the loop simply
        // tries again until the attempts run out.
        for (int attempt = 0; attempt < maxDistinctAttempts && phrase.isEmpty(); ++attempt) {
            QString text = m_source(m_wordCount);
            SecretBytes candidate = SecretBytes::adopt(text.toUtf8());
            wipeText(text);
            QStringList words = splitWords(candidate);
            const bool distinct = QSet<QString>(words.cbegin(), words.cend()).size() == words.size();
            wipeList(words);
            if (distinct) phrase = std::move(candidate);
            candidate.clear();
        }
        // Reached when no attempt gave a usable phrase. The repository's phrase is taken without
        // the test for repeats, which is why the later steps also have to cope with a word that
        // occurs twice.
        if (phrase.isEmpty()) {
            auto generateMnemonicTask = repository.generateMnemonic(m_wordCount);
            SecretBytes fallback = co_await std::move(generateMnemonicTask);
            if (!self) co_return;
            phrase = std::move(fallback);
        }
        QStringList words = splitWords(phrase);
        const int n = static_cast<int>(words.size());
        // Three different positions are needed. With fewer than three words the drawing loops
        // below would never end.
        if (n < 3) {
            wipeList(words);
            throw AppError(QStringLiteral("Failed to generate a recovery phrase"));
        }
        // Each position is drawn again until it differs from the earlier ones. They are not
        // sorted, so the user may be asked for words 9, 2 and 5, in that order.
        m_indexA = secureIndex(n);
        do m_indexB = secureIndex(n);
        while (m_indexB == m_indexA);
        do m_indexC = secureIndex(n);
        while (m_indexC == m_indexA || m_indexC == m_indexB);

        const QStringList targets{words[m_indexA], words[m_indexB], words[m_indexC]};
        QStringList decoys;
        // Decoys are filtered by word and not by position, so a second copy of an asked word is
        // not offered as a decoy.
        for (const QString& word : words)
            if (!targets.contains(word)) decoys.append(word);
        secureShuffle(decoys);
        // The three asked words go in first and decoys only fill up to choiceCount, so the right
        // answers are always on offer. Without the second shuffle they would be the first three
        // chips.
        QStringList choices = targets;
        for (qsizetype i = 0; i < decoys.size() && choices.size() < choiceCount; ++i) choices.append(decoys[i]);
        secureShuffle(choices);
        wipeList(decoys);
        wipeList(words);

        m_mnemonic = std::move(phrase);
        m_shuffledChoices = std::move(choices);
        // This has to be cleared before buildPhraseViews, because syncStep2 returns early while
        // loading is set.
        m_loading = false;
        buildPhraseViews();
        m_pages->setCurrentIndex(2);
    } catch (...) {
        if (!self) co_return;
        // The reason, mapped for the user, with a way back instead of an endless spinner.
        m_generationError = UserFacingError::from(std::current_exception(), UserFacingContext::wallet);
        m_failureText->setText(m_generationError);
        m_pages->setCurrentIndex(1);
    }
}

// Runs once per screen, after the phrase, the three positions and the choices are set. A second
// run would add another set of cells, slots and chips.
void CreateWalletScreen::buildPhraseViews()
{
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    QStringList words = splitWords(m_mnemonic);
    // Rounds up to full rows of three: 12 words give 14 / 3 = 4 rows and 24 give 26 / 3 = 8. If
    // the count is not a multiple of three, filler cells numbered 0 complete the last row and are
    // left out of m_cells.
    const int rows = static_cast<int>((words.size() + 2) / 3);
    for (int i = 0; i < rows * 3; ++i) {
        const bool real = i < words.size();
        auto* cell = new SeedCell(real ? i + 1 : 0, real ? words[i] : QString(), m_grid);
        grid->addWidget(cell, i / 3, i % 3);
        if (real) m_cells.append(cell);
    }
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    wipeList(words);

    const std::array<int, 3> asked{m_indexA, m_indexB, m_indexC};
    for (size_t i = 0; i < asked.size(); ++i) {
        // Positions count from 0 inside the class and from 1 on screen, so position 3 is shown as
        // "#4".
        auto* slot = new VerifySlot(QStringLiteral("#") + QString::number(asked[i] + 1), m_slotRow);
        slot->setObjectName(QStringLiteral("verifySlot") + QString::number(i));
        const int position = asked[i];
        slot->setHaptic(HapticKind::selectionClick);
        // The slot is tied to its phrase position, which is also the key in m_selectedSlots, and
        // not to its place in the row.
        slot->setOnTap([this, position] { removeFromSlot(position); });
        // Setting an empty word gives the new slot its accessible name and makes it ignore taps
        // from the start.
        slot->setWord(QString());
        m_slotViews[i] = slot;
    }
    for (const QString& word : std::as_const(m_shuffledChoices)) {
        auto* chip = new WordChip(m_chipFlow);
        chip->setText(word);
        chip->setAccessibleName(word);
        chip->setHaptic(HapticKind::selectionClick);
        // The word is read from the chip when it is tapped, so the handler holds no copy of it
        // that wipeSecrets could not reach.
        chip->setOnTap([this, chip] { selectWord(chip->text()); });
        m_chipViews.append(chip);
    }
    m_instruction->setText(QStringLiteral("Select words %1, %2, and %3 in order to confirm you saved your phrase.")
                               .arg(m_indexA + 1)
                               .arg(m_indexB + 1)
                               .arg(m_indexC + 1));
    syncStep2();
}

// Splits the phrase anew on each call, so no list of its words is kept in a field. A position
// outside the phrase gives an empty string.
QString CreateWalletScreen::wordAt(int position) const
{
    QStringList words = splitWords(m_mnemonic);
    QString word = position >= 0 && position < words.size() ? words[position] : QString();
    wipeList(words);
    return word;
}

void CreateWalletScreen::selectWord(const QString& word)
{
    // The word goes into the first free slot in the order the user was asked, whether it is right
    // or not. If slot 1 was emptied while 2 and 3 are filled, the next tap refills slot 1. With
    // all three filled the tap changes nothing.
    for (int position : {m_indexA, m_indexB, m_indexC}) {
        if (m_selectedSlots.count(position)) continue;
        m_selectedSlots[position] = word;
        break;
    }
    syncStep2();
}

void CreateWalletScreen::removeFromSlot(int position)
{
    m_selectedSlots.erase(position);
    syncStep2();
}

bool CreateWalletScreen::verificationCorrect() const
{
    if (!verificationComplete()) return false;
    // Compares words and not chips, so with a word offered twice either copy is accepted.
    for (int position : {m_indexA, m_indexB, m_indexC}) {
        const auto it = m_selectedSlots.find(position);
        if (it == m_selectedSlots.end() || it->second != wordAt(position)) return false;
    }
    return true;
}

// Brings slots, chips and the confirm button in line with m_selectedSlots and m_verifying. Call it
// after each change to either; it can be repeated freely.
void CreateWalletScreen::syncStep2()
{
    if (m_loading) return;
    const std::array<int, 3> asked{m_indexA, m_indexB, m_indexC};
    QStringList placed;
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto it = m_selectedSlots.find(asked[i]);
        const QString word = it == m_selectedSlots.end() ? QString() : it->second;
        static_cast<VerifySlot*>(m_slotViews[i])->setWord(word);
        if (!word.isEmpty()) placed.append(word);
    }
    // A chip whose word sits in a slot is dimmed and takes no tap; with a word offered twice,
    // each placed copy dims one chip.
    for (Pressable* chip : std::as_const(m_chipViews)) {
        const qsizetype at = placed.indexOf(chip->text());
        // Taking the word out of the list is what makes each placed copy count for one chip only.
        // With the word placed once and offered twice, the first chip uses it up and the second
        // stays available.
        if (at >= 0) placed.removeAt(at);
        static_cast<WordChip*>(chip)->setUsed(at >= 0);
    }
    m_confirm->setLabel(m_verifying ? QStringLiteral("Verifying...") : QStringLiteral("Confirm & Create Wallet"));
    m_confirm->setActive(verificationComplete() && !m_verifying);
}

void CreateWalletScreen::setConfirmStep(bool confirm)
{
    m_confirmStep = confirm;
    // Going back to the phrase drops the picks. The asked positions and the offered chips stay the
    // same for the next try.
    if (!confirm) m_selectedSlots.clear();
    m_steps->setCurrentIndex(confirm ? 1 : 0);
    m_title->setText(confirm ? QStringLiteral("Confirm Recovery Phrase") : QStringLiteral("Your Recovery Phrase"));
    m_subtitle->setText(confirm ? QStringLiteral("Step 2 of 2 — Verify your phrase")
                                : QStringLiteral("Step 1 of 2 — Write down your phrase"));
    static_cast<StepProgress*>(m_progress)->setFraction(confirm ? 1.0 : 0.5);
    syncStep2();
}

// Goes back one level: from step 2 to step 1, and from step 1 off the screen.
void CreateWalletScreen::goBack()
{
    if (m_confirmStep) {
        setConfirmStep(false);
        return;
    }
    if (Navigator* n = Navigator::of(this)) n->pop();
}

QCoro::Task<void> CreateWalletScreen::copyAll()
{
    QPointer<CreateWalletScreen> self(this);
    if (m_mnemonic.isEmpty()) co_return;
    try {
        auto copySensitiveTextTask = SecureClipboardService::copySensitiveText(QString::fromUtf8(m_mnemonic.view()));
        co_await std::move(copySensitiveTextTask);
    } catch (...) {
        if (self) WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::wallet));
        co_return;
    }
    if (!self) co_return;
    playHaptic(HapticKind::lightImpact);
    WalletSnackBar::info(this, QStringLiteral("Seed phrase copied. Clipboard will be cleared in 60s."));
}

QCoro::Task<void> CreateWalletScreen::finishSetup()
{
    QPointer<CreateWalletScreen> self(this);
    // The first test ignores a second tap while an attempt is still waiting, which would otherwise
    // start a second wallet creation.
    if (m_verifying || !verificationComplete()) co_return;
    if (!verificationCorrect()) {
        playHaptic(HapticKind::vibrate);
        // Starting an animation that is still running has no effect, so it is stopped first to let
        // a quick second mistake shake from the beginning.
        m_shake.stop();
        m_shake.start();
        // The wrong slots are collected before the picks are cleared. Wrong picks at positions 3
        // and 7 give "Incorrect (word #4, #8) — try again".
        QStringList wrong;
        for (int position : {m_indexA, m_indexB, m_indexC}) {
            const auto it = m_selectedSlots.find(position);
            if (it == m_selectedSlots.end() || it->second != wordAt(position))
                wrong.append(QStringLiteral("#") + QString::number(position + 1));
        }
        QString text = QStringLiteral("Incorrect");
        if (!wrong.isEmpty()) text += QStringLiteral(" (word ") + wrong.join(QStringLiteral(", ")) + u')';
        text += QStringLiteral(" — try again");
        WalletSnackBar::error(this, text);
        m_selectedSlots.clear();
        syncStep2();
        co_return;
    }

    // Set before the first wait, so the button is already inactive while the replacement question
    // is open. Each path that leaves the screen alive has to clear it again, or the button would
    // stay on "Verifying...".
    m_verifying = true;
    syncStep2();
    // A local copy of the pointer stays usable after a wait even when the screen and its fields
    // are gone.
    QPointer<WalletProvider> wallet = m_wallet;
    auto confirmWalletReplacementTask = confirmWalletReplacement(QPointer<QWidget>(this), wallet);
    const bool proceed = co_await std::move(confirmWalletReplacementTask);
    if (!self) co_return;
    // A refusal keeps the picks, so the user can confirm again without redoing the check.
    if (!proceed) {
        m_verifying = false;
        syncStep2();
        co_return;
    }
    try {
        if (!wallet) throw StateError(QStringLiteral("Wallet state is no longer available"));
        ProviderWalletRepository repository(*wallet);
        auto ensureAuthenticationCompatibilityTask = wallet->ensureAuthenticationCompatibility();
        const bool compatible = co_await std::move(ensureAuthenticationCompatibilityTask);
        // Biometric protection is switched off before the wallet is created, so creation already
        // runs with that setting. The pointer is tested again because the provider may have gone
        // during the wait.
        if (!compatible && wallet) {
            auto setBiometricProtectionEnabledTask = wallet->setBiometricProtectionEnabled(false);
            co_await std::move(setBiometricProtectionEnabledTask);
        }
        if (!self) co_return;
        auto createFromMnemonicTask = repository.createFromMnemonic(m_mnemonic);
        co_await std::move(createFromMnemonicTask);
        if (!self) co_return;
        if (!wallet || !wallet->biometricProtectionEnabled())
            WalletSnackBar::warning(this, QStringLiteral("Wallet created. Biometric protection is unavailable on this device."));
        // The phrase is dropped only after creation has succeeded. On an exception phrase and
        // picks stay, so the user can try again.
        wipeSecrets();
        replaceStackWithAppShell(this);
    } catch (...) {
        if (!self) co_return;
        WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::wallet));
    }
    // The screen can still exist here, after a failure or while the stack is being replaced. In
    // the second case the picks are already gone and syncStep2 leaves the button inactive.
    if (!self) co_return;
    m_verifying = false;
    syncStep2();
}

// Looks at the fields and also at the widgets, since cells, chips and slots carry words of their
// own. A new place that holds a word has to be added both here and in wipeSecrets.
bool CreateWalletScreen::holdsPhrase() const
{
    if (!m_mnemonic.isEmpty() || !m_shuffledChoices.isEmpty() || !m_selectedSlots.empty()) return true;
    for (const QWidget* cell : m_cells)
        if (!cell->property("word").toString().isEmpty()) return true;
    for (const Pressable* chip : m_chipViews)
        if (!chip->text().isEmpty()) return true;
    for (const Pressable* slot : m_slotViews)
        if (slot && !slot->text().isEmpty()) return true;
    return false;
}

// Empties the phrase, the choices, the picks and the words held by the widgets. It can run more
// than once, as it does when finishSetup has succeeded and the destructor follows, and also before
// any phrase was made.
void CreateWalletScreen::wipeSecrets()
{
    m_mnemonic.clear();
    wipeList(m_shuffledChoices);
    for (auto& [position, word] : m_selectedSlots) wipeText(word);
    m_selectedSlots.clear();
    for (QWidget* cell : std::as_const(m_cells)) cell->setProperty("word", QString());
    for (Pressable* chip : std::as_const(m_chipViews)) {
        // The accessible name repeats the word, so it has to be emptied along with the text.
        chip->setText(QString());
        chip->setAccessibleName(QString());
    }
    for (Pressable* slot : m_slotViews) {
        if (!slot) continue;
        // Sets the text directly instead of calling setWord, so no fade is started on a screen
        // that is about to go away.
        slot->setText(QString());
        slot->setAccessibleName(QString());
    }
    if (m_instruction) m_instruction->update();
}

} // namespace corvane
