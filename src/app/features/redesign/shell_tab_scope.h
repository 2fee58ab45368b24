#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace corvane {

/// Hands the home shell's active tab and its tab switch to every view inside the shell (tab
/// stack, overlay and bottom bar). Pages pushed on the navigator are not inside it.
class ShellTabScope : public QObject {
    Q_OBJECT
public:
    using ChangeTab = std::function<void(const QString& name)>;

    /// Attached to `host`: the views below `host` find it.
    ShellTabScope(QWidget* host, ChangeTab onChangeTab);

    const QString& activeTab() const { return m_activeTab; }
    /// Announces `activeTabChanged` only when the name differs from the current one.
    void setActiveTab(const QString& name);
    /// A new callback alone announces nothing.
    void setOnChangeTab(ChangeTab onChangeTab) { m_onChangeTab = std::move(onChangeTab); }
    /// Switches the shell to `name` (a tab or overlay name).
    void changeTab(const QString& name) const;

    /// The nearest scope above `widget` (or attached to it), or null when the widget is not
    /// inside a home shell. A dependant listens to `activeTabChanged` of the answer.
    static ShellTabScope* maybeOf(const QWidget* widget);

Q_SIGNALS:
    void activeTabChanged(const QString& activeTab);

private:
    QString m_activeTab = QStringLiteral("home");
    ChangeTab m_onChangeTab;
};

} // namespace corvane
