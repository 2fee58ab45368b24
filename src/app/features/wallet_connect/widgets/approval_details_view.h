#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

class FilledButton;
class StyledLabel;
class WalletScrollArea;

/// The details of one approval, however long, in a bounded scrolling box: only the first
/// screenful (`kFirstPart` characters) is laid out when the dialog opens; "Show more" lays
/// out the next `kMorePart` each time, so a dApp's half-megabyte message never stalls the
/// UI. Nothing is cut from what is approved: every character can be brought into view.
class ApprovalDetailsView : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kFirstPart = 2048;
    static constexpr qsizetype kMorePart = 16384;

    /// `text` is shown as plain text in `fontPointSize`, selectable; the box is at most
    /// `maxHeight` pixels high.
    ApprovalDetailsView(QString text, int fontPointSize, int maxHeight, bool fixedFont, QWidget* parent = nullptr);

    /// Characters laid out so far, and those still behind "Show more".
    qsizetype shownLength() const { return m_shown; }
    qsizetype hiddenLength() const { return m_text.size() - m_shown; }
    /// Lays out the next part; nothing once all is shown.
    void showMore();

private:
    void refresh();

    QString m_text;
    qsizetype m_shown = 0;
    int m_maxHeight;
    StyledLabel* m_label = nullptr;
    WalletScrollArea* m_scroll = nullptr;
    FilledButton* m_more = nullptr;
};

} // namespace corvane
