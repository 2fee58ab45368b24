#include "engine/engine.h"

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
}

Engine::~Engine()
{
    if (m_view && !m_view->parent()) delete m_view.data();
}

void Engine::setRootWidget(QWidget* root)
{
    if (root == m_root) return;
    if (m_root) {
        m_root->removeEventFilter(this);
        m_root->hide();
        m_root->deleteLater();
    }
    m_root = root;
    if (!root) return;
    m_view->layout()->addWidget(root);
    if (!m_firstFrameRendered) root->installEventFilter(this);
}

bool Engine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == m_root && !m_firstFrameQueued) {
        // A paint into the window's backing store is a frame on screen; a grab paints the
        // same widget into a pixmap of its own and does not count.
        QBackingStore* store = m_root->backingStore();
        if (store && PaintTarget::of(m_root) == store->paintDevice()) {
            m_firstFrameQueued = true;
            m_root->removeEventFilter(this);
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
