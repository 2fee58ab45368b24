#pragma once

#include <QWidget>

namespace corvane {

class StyledLabel;

/// A section title (title-large, weight 700, spacing −0.2) with an optional second line
/// (body-small, muted), shown only when it is not blank.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    StyledLabel* titleLabel() const { return m_title; }
    StyledLabel* subtitleLabel() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle);

private:
    StyledLabel* m_title;
    StyledLabel* m_subtitle;
};

} // namespace corvane
