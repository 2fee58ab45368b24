#pragma once

#include <QWidget>

namespace corvane {

/// Placeholder of a token list: `rows` shimmer blocks of 84, each followed by a gap of 12.
class TokenListSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 84;
    static constexpr int rowGap = 12;

    explicit TokenListSkeleton(int rows, QWidget* parent = nullptr);
    int rows() const { return m_rows; }

private:
    int m_rows;
};

} // namespace corvane
