#include "features/redesign/shell_tab_scope.h"

#include <QWidget>

namespace corvane {

ShellTabScope::ShellTabScope(QWidget* host, ChangeTab onChangeTab) : QObject(host), m_onChangeTab(std::move(onChangeTab))
{
}

void ShellTabScope::setActiveTab(const QString& name)
{
    if (name == m_activeTab) return;
    m_activeTab = name;
    Q_EMIT activeTabChanged(m_activeTab);
}

void ShellTabScope::changeTab(const QString& name) const
{
    if (m_onChangeTab) m_onChangeTab(name);
}

ShellTabScope* ShellTabScope::maybeOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = w->findChild<ShellTabScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
        // A window of its own (a dialog, a detached page) is not inside the shell.
        if (w->isWindow()) break;
    }
    return nullptr;
}

} // namespace corvane
