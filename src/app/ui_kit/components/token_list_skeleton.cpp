#include "ui_kit/components/token_list_skeleton.h"

#include "ui_kit/components/shimmer_skeleton.h"

#include <QVBoxLayout>

namespace corvane {

TokenListSkeleton::TokenListSkeleton(int rows, QWidget* parent) : QWidget(parent), m_rows(std::max(rows, 0))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < m_rows; ++i) {
        column->addWidget(new ShimmerSkeleton(rowHeight, std::nullopt, this));
        column->addSpacing(rowGap);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

} // namespace corvane
