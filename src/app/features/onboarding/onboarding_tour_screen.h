#pragma once

#include "ui_kit/ui_icon.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <vector>

namespace corvane {

class Pressable;

/// One page of the tour.
struct TourPage {
    Glyph icon;
    QColor tint;    ///< the icon and its circle
    QString title;
    QString body;
    QColor accent;  ///< the glow, the current dot and the main button
};

/// The short introduction a device without a wallet sees once, before the onboarding chooser:
/// two swipeable pages, "Skip", and "Next" / "Get Started". Finishing or skipping records the
/// tour as seen and then calls the completion callback.
class OnboardingTourScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* seenKey = "onboarding.tour_seen_v1";
    static constexpr int pageMoveMs = 380;

    explicit OnboardingTourScreen(std::function<void()> onComplete, QWidget* parent = nullptr);
    ~OnboardingTourScreen() override;

    static const std::vector<TourPage>& pages();

    /// The stored flag; false when absent.
    static QCoro::Task<bool> hasBeenSeen();
    /// Stores true under the flag's key. Throws `StorageError` when the store refuses.
    static QCoro::Task<void> markSeen();

    int currentPage() const { return m_currentPage; }
    /// The main button's label now: "Next", or "Get Started" on the last page.
    QString mainButtonLabel() const;
    Pressable* mainButton() const { return m_mainButton; }
    Pressable* skipButton() const { return m_skipButton; }
    QWidget* pageView() const { return m_pager; }

    /// The main button: the next page, or finishing on the last one.
    void nextPage();

Q_SIGNALS:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TourPager;
    QCoro::Task<void> finish();
    QCoro::Task<void> skip();
    QCoro::Task<void> complete();
    void setCurrentPage(int page);
    void layoutChildren();
    QColor currentAccent() const;

    std::function<void()> m_onComplete;
    int m_currentPage = 0;
    bool m_completing = false;
    QWidget* m_pager = nullptr;
    QWidget* m_dots = nullptr;
    Pressable* m_skipButton = nullptr;
    Pressable* m_mainButton = nullptr;
    // The accent as it blends from one page's to the next: glow, dots and button follow it.
    QVariantAnimation m_glow;
    QVariantAnimation m_buttonFill;
    QVariantAnimation m_dotMotion;
};

} // namespace corvane
