#include "utils/debouncer.h"

namespace corvane {

Debouncer::Debouncer(std::chrono::milliseconds delay) : m_delay(delay)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(m_delay);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // Moved out first: the action may call run() again or destroy the owner.
        std::function<void()> action = std::move(m_action);
        m_action = nullptr;
        if (action) action();
    });
}

Debouncer::~Debouncer() { dispose(); }

void Debouncer::run(std::function<void()> action)
{
    m_action = std::move(action);
    m_timer.start();
}

void Debouncer::dispose()
{
    m_timer.stop();
    m_action = nullptr;
}

} // namespace corvane
