#pragma once

#include "ui_kit/navigation/overlay.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace corvane {

class Navigator;
class SnackBarHost;

/// The content of the main window: the navigator at the bottom, modal sheets and dialogs
/// above it, and the snack-bar layer on top. Every page, sheet and dialog finds it with
/// `OverlayHost::of(this)`; blocks such as WalletSnackBar do that for the caller.
class OverlayHost : public QWidget {
    Q_OBJECT
public:
    /// The main window's smallest size; every screen lays out in it without clipping.
    static constexpr QSize minimumWindowSize{720, 560};

    explicit OverlayHost(QWidget* parent = nullptr);
    ~OverlayHost() override;

    Navigator* navigator() const { return m_navigator; }
    SnackBarHost* snackBars() const { return m_snackBars; }

    /// Shows `content` (the host takes it) as a bottom sheet. The returned overlay completes
    /// with the value given to `Overlay::close`, or null when dismissed.
    Overlay* showSheet(QWidget* content, const Overlay::Options& options = Overlay::defaults(Overlay::Kind::sheet));
    /// Shows `content` as a centred dialog.
    Overlay* showDialog(QWidget* content,
                        const Overlay::Options& options = Overlay::defaults(Overlay::Kind::dialog));
    QCoro::Task<QVariant> showSheetForResult(QWidget* content);
    QCoro::Task<QVariant> showDialogForResult(QWidget* content);

    /// The open overlays, bottom first (closing ones excluded).
    std::vector<Overlay*> overlays() const;

    /// What Escape does: closes the top overlay when it is dismissible (a non-dismissible one
    /// keeps the key), else takes the top page back (`Navigator::maybePop`: a page with a back
    /// handler may stay). False when nothing could be closed. While a window layer is shown,
    /// only overlays above it can be closed.
    bool popTop();

    /// Window layers lie over everything else the host shows (pages, sheets, dialogs, snack
    /// bars) and fill the whole host: the application lock. Pages and overlays that open while
    /// one is shown go under it, except overlays opened while `setOverlaysAboveLayers(true)`
    /// (the layer's own prompts). The host becomes the layer's parent; whoever added it still
    /// decides when it goes (delete it, or `removeWindowLayer`).
    void addWindowLayer(QWidget* layer);
    void removeWindowLayer(QWidget* layer);
    /// Whether a shown window layer covers the host.
    bool isCoveredByWindowLayer() const;
    /// While on, newly opened overlays stack above the window layers.
    void setOverlaysAboveLayers(bool above) { m_overlaysAboveLayers = above; }

    /// Turns every animation of the host off or on (navigator, overlays, snack bars).
    void setAnimationsEnabled(bool enabled);

    /// The host that shows `widget`, or null when it is not (or no longer) shown in one.
    static OverlayHost* of(const QWidget* widget);
    /// The main window's host, once made; it also makes its navigator the root navigator.
    static OverlayHost* root();
    void makeRoot();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    Overlay* present(Overlay::Kind kind, QWidget* content, const Overlay::Options& options);
    void restack();

    Navigator* m_navigator;
    SnackBarHost* m_snackBars;
    std::vector<QPointer<Overlay>> m_overlays;
    std::vector<QPointer<Overlay>> m_aboveLayers;
    std::vector<QPointer<QWidget>> m_windowLayers;
    bool m_overlaysAboveLayers = false;
    bool m_animationsEnabled = true;
};

} // namespace corvane
