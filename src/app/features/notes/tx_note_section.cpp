/*
 * Builds a card that switches between a read view (text and link) and an editor block, for the
 * note of a single hash. The handlers and coroutines change m_note and the state flags, then call
 * sync, which derives visibility, texts and button handlers from them. Loading and saving are
 * coroutines that hold a QPointer to the widget, because it may be destroyed while they wait.
 * m_note mirrors what was last loaded or stored, while the editor holds the draft, so Cancel can
 * restore one from the other.
 */
#include "features/notes/tx_note_section.h"

#include "features/history/activity_blocks.h"
#include "features/notes/transaction_note_service.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/next_turn.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QVBoxLayout>

namespace corvane {

const QString TxNoteSection::kSaveFailedMessage = QStringLiteral("Note could not be saved.");

namespace {
constexpr int kMaxVisibleLines = 3;
} // namespace

TxNoteSection::TxNoteSection(QString hash, QWidget* parent) : QWidget(parent), m_hash(std::move(hash))
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new StyledLabel(QStringLiteral("Note"), t.titleMedium.withWeight(700), body), 1);
    m_link = new TextLinkButton(QStringLiteral("Add a note..."), [this] { startEditing(); }, body);
    m_link->setObjectName(QStringLiteral("noteLink"));
    header->addWidget(m_link);
    column->addLayout(header);

    m_text = new StyledLabel(QString(), t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), body);
    m_text->setObjectName(QStringLiteral("noteText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_text);

    m_editorBlock = new QWidget(body);
    auto* editorColumn = new QVBoxLayout(m_editorBlock);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(8);
    m_ctrl = new QPlainTextEdit(m_editorBlock);
    m_ctrl->setObjectName(QStringLiteral("noteEditor"));
    m_ctrl->setPlaceholderText(QStringLiteral("Add a personal note for this transaction..."));
    m_ctrl->setFont(t.font(t.bodyMedium));
    // Tab moves the focus on to the next widget instead of inserting a tab character in the note.
    m_ctrl->setTabChangesFocus(true);
    m_ctrl->setFrameShape(QFrame::NoFrame);
    // The three-string arg fills %1 to %3 in one pass, which leaves %4 as the lowest marker for
    // the radius.
    m_ctrl->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: %4px; padding: 6px; }")
                              .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                   t.textFieldFocusedBorder.name())
                              .arg(static_cast<int>(t.textFieldRadius)));
    QPalette palette = m_ctrl->palette();
    palette.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
    m_ctrl->setPalette(palette);
    m_ctrl->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ctrl->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_ctrl, &QPlainTextEdit::textChanged, this, &TxNoteSection::fitEditorHeight);
    editorColumn->addWidget(m_ctrl);

    m_error = new StyledLabel(kSaveFailedMessage, t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)),
                              m_editorBlock);
    m_error->setObjectName(QStringLiteral("noteError"));
    editorColumn->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = new FilledButton(QStringLiteral("Cancel"), [this] { cancelEditing(); }, FilledButton::Variant::outlined,
                                m_editorBlock);
    m_done = new FilledButton(QStringLiteral("Done"), [this] { saveNote(); }, FilledButton::Variant::filled,
                              m_editorBlock);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_done);
    editorColumn->addLayout(buttons);
    column->addWidget(m_editorBlock);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppCard(body));

    // These calls come last because they use the child widgets, whose pointers have no initial
    // value until the code above assigns them.
    fitEditorHeight();
    sync();
    loadNote();
}

// loadNote clears m_loading before it emits loadFinished, so a caller that finds the flag still
// set has not missed the signal.
QCoro::Task<void> TxNoteSection::loaded()
{
    if (!m_loading) co_return;
    co_await qCoro(this, &TxNoteSection::loadFinished);
}

QCoro::Task<void> TxNoteSection::loadNote()
{
    QPointer<TxNoteSection> self(this);
    // getNote does not suspend, so without this wait the whole load would run inside the
    // constructor and loadFinished would fire before a caller could connect to it.
    auto nextTurnTask = nextTurn();
    co_await std::move(nextTurnTask);
    if (!self) co_return;
    auto getNoteTask = TransactionNoteService::instance().getNote(m_hash);
    const std::optional<QString> note = co_await std::move(getNoteTask);
    if (!self) co_return;
    m_note = note;
    m_loading = false;
    // A load that ends while the user is already typing leaves the typed text alone.
    if (!m_editing) m_ctrl->setPlainText(note.value_or(QString()));
    sync();
    Q_EMIT loadFinished();
}

void TxNoteSection::startEditing()
{
    m_editing = true;
    m_saveFailed = false;
    sync();
    // sync has made the editor block visible by now, so the focus goes to an editor on view.
    m_ctrl->setFocus();
    m_ctrl->moveCursor(QTextCursor::End);
}

void TxNoteSection::cancelEditing()
{
    // While a save is running its text is already on the way to the store, so cancelling is
    // ignored and the save decides how editing ends.
    if (m_saving) return;
    m_ctrl->setPlainText(m_note.value_or(QString()));
    m_editing = false;
    m_saveFailed = false;
    sync();
}

QCoro::Task<void> TxNoteSection::saveNote()
{
    if (m_saving) co_return;
    QPointer<TxNoteSection> self(this);
    // The text is copied before the wait, so m_note is later set from exactly what was handed to
    // the store, whatever the editor holds by then.
    const QString text = m_ctrl->toPlainText();
    m_saving = true;
    sync();
    bool saved = true;
    try {
        auto setNoteTask = TransactionNoteService::instance().setNote(m_hash, text);
        co_await std::move(setNoteTask);
    } catch (...) {
        saved = false;
    }
    // The widget may be gone after the wait. Up to here only locals are touched, and the members
    // may be used only past this check.
    if (!self) co_return;
    m_saving = false;
    if (saved) {
        const QString trimmed = text.trimmed();
        // Follows setNote, which trims the text and removes the entry when nothing is left: "
        // paid rent " becomes "paid rent", and "   " becomes no note.
        m_note = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        m_ctrl->setPlainText(trimmed);
        m_editing = false;
        m_saveFailed = false;
    } else {
        // The note is not stored: it must not look saved, and the text stays for another try.
        m_saveFailed = true;
    }
    sync();
    Q_EMIT saveFinished();
}

void TxNoteSection::sync()
{
    const bool hasNote = m_note && !m_note->isEmpty();
    m_link->setText(hasNote ? QStringLiteral("Edit") : QStringLiteral("Add a note..."));
    m_link->setAccessibleName(m_link->text());
    m_link->updateGeometry();
    m_link->setVisible(!m_editing);
    m_text->setText(hasNote ? *m_note : QStringLiteral("Tap \"Add a note...\" to annotate this transaction."));
    m_text->setVisible(!m_editing);
    m_editorBlock->setVisible(m_editing);
    m_error->setVisible(m_saveFailed);
    // An empty handler while saving means a press calls nothing. The m_saving checks in
    // cancelEditing and saveNote keep the same rule for direct calls.
    m_cancel->setOnPressed(m_saving ? std::function<void()>() : std::function<void()>([this] { cancelEditing(); }));
    m_done->setOnPressed(m_saving ? std::function<void()>() : std::function<void()>([this] { saveNote(); }));
}

void TxNoteSection::fitEditorHeight()
{
    // One line when empty, growing with the text up to three lines, then scrolling.
    const QFontMetrics fm(m_ctrl->font());
    int lines = 0;
    // The floor of 40 keeps the divisor positive when the viewport is still very narrow. Being a
    // qreal, it also keeps the division below fractional, so that ceil can round up.
    const qreal width = std::max(40, m_ctrl->viewport()->width() - 4);
    // Each paragraph counts its text width over the available width, rounded up, and at least one
    // line when blank. With a width of 100, paragraphs of 120 and 0 pixels give 2 + 1 = 3 lines.
    // The loop stops once the limit is reached, so a long note is not measured to its end.
    for (QTextBlock block = m_ctrl->document()->begin(); block.isValid() && lines < kMaxVisibleLines;
         block = block.next()) {
        const int advance = fm.horizontalAdvance(block.text());
        lines += std::max(1, static_cast<int>(std::ceil(advance / width)));
    }
    // A single long paragraph can overshoot the limit in one step: 450 pixels over 100 gives 5,
    // cut to 3 here.
    lines = std::clamp(lines, 1, kMaxVisibleLines);
    // The 7 is the 6px padding plus the 1px border from the style sheet, taken for top and bottom.
    // Change it along with them, or the visible lines no longer fit the height.
    const int frame = 2 * 7 + 2 * static_cast<int>(m_ctrl->document()->documentMargin());
    m_ctrl->setFixedHeight(lines * fm.lineSpacing() + frame);
}

} // namespace corvane
