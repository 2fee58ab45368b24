#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvane {

/// What the insights state has computed for the wallet, as the command center shows it.
struct CommandCenterData {
    /// The portfolio health score (0 to 100); absent before the first insight.
    std::optional<int> healthScore;
    int whaleActivityCount = 0;
    int smartAlertCount = 0;
    bool operator==(const CommandCenterData&) const = default;
};

namespace command_center {

/// Red below 40, amber from 40 to 69, green from 70.
QColor healthColor(int score);

struct StatValue {
    QString text;
    QColor color;
};
StatValue whaleValue(int count);
StatValue smartSignalValue(int count);

} // namespace command_center

/// The settings tab's summary card: portfolio health (with an insight), whale alerts, smart
/// signals and a button to the tax reports.
class CommandCenterCard : public QWidget {
    Q_OBJECT
public:
    CommandCenterCard(const CommandCenterData& data, std::function<void()> onViewTaxReports, QWidget* parent = nullptr);
};

} // namespace corvane
