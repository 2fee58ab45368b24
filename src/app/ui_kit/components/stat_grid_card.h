#pragma once

#include <QWidget>
#include <optional>

namespace corvane {

class StyledLabel;

/// A statistic tile: what is measured (body-small, muted) over the figure (title-medium,
/// white, 700), each on one line cut with an ellipsis, and an optional caption (label-small,
/// 700) in green when positive, red otherwise.
class StatGridCard : public QWidget {
    Q_OBJECT
public:
    StatGridCard(const QString& label, const QString& value, std::optional<QString> caption = std::nullopt,
                 bool positive = true, QWidget* parent = nullptr);

    StyledLabel* labelLabel() const { return m_label; }
    StyledLabel* valueLabel() const { return m_value; }
    /// Null without a caption.
    StyledLabel* captionLabel() const { return m_caption; }
    void setValue(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyledLabel* m_label;
    StyledLabel* m_value;
    StyledLabel* m_caption = nullptr;
};

} // namespace corvane
