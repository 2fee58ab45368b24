#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class QPlainTextEdit;

namespace corvane {

class FilledButton;
class StyledLabel;
class TextLinkButton;

/// The note card of one transaction: shows the note, and edits and saves it through
/// `TransactionNoteService`. A save the store refuses says so and stays in editing.
class TxNoteSection : public QWidget {
    Q_OBJECT
public:
    static const QString kSaveFailedMessage;

    explicit TxNoteSection(QString hash, QWidget* parent = nullptr);

    const std::optional<QString>& loadedNote() const { return m_note; }
    bool isEditing() const { return m_editing; }
    bool isLoading() const { return m_loading; }
    QPlainTextEdit* editor() const { return m_ctrl; }
    /// Completes when the first load has ended (at once if it has).
    QCoro::Task<void> loaded();

Q_SIGNALS:
    void loadFinished();
    void saveFinished();

private:
    QCoro::Task<void> loadNote();
    QCoro::Task<void> saveNote();
    void startEditing();
    void cancelEditing();
    void sync();
    void fitEditorHeight();

    QString m_hash;
    std::optional<QString> m_note;
    bool m_editing = false;
    bool m_loading = true;
    bool m_saving = false;
    bool m_saveFailed = false;

    TextLinkButton* m_link;
    StyledLabel* m_text;
    QWidget* m_editorBlock;
    QPlainTextEdit* m_ctrl;
    StyledLabel* m_error;
    FilledButton* m_cancel;
    FilledButton* m_done;
};

} // namespace corvane
