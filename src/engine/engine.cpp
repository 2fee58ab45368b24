#include "engine/engine.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Where a widget paints right now; the accessor is protected, the member pointer is not.
struct PaintTarget : QWidget {
    static QPaintDevice* of(const QWidget* widget) { return (widget->*(&PaintTarget::redirected))(nullptr); }
};
} // namespace

Engine::Engine(QObject* parent) : QObject(parent), m_view(new QWidget), m_plugins(m_hostMessenger)
{
    BinaryMessenger::connect(m_appMessenger, m_hostMessenger);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view->installEventFilter(this);
}

Engine::~Engine()
{
    if (m_watchingPaints) qApp->removeEventFilter(this);
    if (m_view && !m_view->parent()) delete m_view.data();
}

void Engine::setRootWidget(QWidget* root)
{
    if (root == m_root) return;
    if (m_root) {
        m_root->hide();
        m_root->deleteLater();
    }
    m_root = root;
    if (!root) return;
    m_view->layout()->addWidget(root);
    // Any widget of the root may be the first to paint (an opaque child covers its parent,
    // which then gets no paint at all), so the paints of the whole application are watched
    // until the first frame.
    if (!m_firstFrameQueued && !m_watchingPaints) {
        m_watchingPaints = true;
        qApp->installEventFilter(this);
    }
}

void Engine::setWindowTitle(const QString& title)
{
    const bool changed = !m_hasTitle || title != m_title;
    m_title = title;
    m_hasTitle = true;
    if (m_view) m_view->window()->setWindowTitle(title);
    if (changed) Q_EMIT windowTitleChanged(title);
}

bool Engine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::ParentChange && m_hasTitle) {
        m_view->window()->setWindowTitle(m_title);
    }
    if (event->type() == QEvent::Paint && !m_firstFrameQueued && m_root && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A paint into the window's backing store is a frame on screen; a grab paints the
        // same widgets into a pixmap of its own and does not count.
        QBackingStore* store = widget->backingStore();
        if ((widget == m_root || m_root->isAncestorOf(widget)) && store
            && PaintTarget::of(widget) == store->paintDevice()) {
            m_firstFrameQueued = true;
            m_watchingPaints = false;
            qApp->removeEventFilter(this);
            // The backing store is flushed to the window once this paint pass ends.
            QTimer::singleShot(0, this, [this] {
                m_firstFrameRendered = true;
                Q_EMIT firstFrameRendered();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
