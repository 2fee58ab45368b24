#pragma once

#include <QHash>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>

class QLabel;
class QVBoxLayout;

namespace corvane {

/// A body that shows one of its pages at a time and changes between them with a cross-fade:
/// a picture of the page that goes fades out over the page that comes, which fades in, both
/// over `kDuration`. A page that is not the current one is hidden, so the widgets show the
/// current page only; a change while the body is not on screen, or to the page already
/// shown, does not fade.
class CrossFadeSwitcher : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{300};

    explicit CrossFadeSwitcher(QWidget* parent = nullptr);

    /// Adds `page` to the body, hidden; the first page added is the current one.
    void addPage(QWidget* page);
    /// Makes `page` (one of the pages) the current one.
    void showPage(QWidget* page);
    QWidget* currentPage() const { return m_current; }
    /// A cross-fade is running.
    bool isFading() const { return m_fade.state() == QAbstractAnimation::Running; }
    /// The cross-fade's animation.
    const QVariantAnimation& fade() const { return m_fade; }

private:
    void finishFade();
    QWidget* holderOf(QWidget* page) const { return m_holders.value(page); }

    QVBoxLayout* m_layout;
    /// Each page sits in a holder of its own, which carries the fade, so a page's own
    /// graphics effect is never replaced.
    QHash<QWidget*, QWidget*> m_holders;
    QWidget* m_current = nullptr;
    QLabel* m_outgoing;
    QVariantAnimation m_fade;
};

} // namespace corvane
