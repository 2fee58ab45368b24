#include "ui_kit/components/page_with_app_bar.h"

#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/theme.h"

#include <QVBoxLayout>

namespace corvane {

QWidget* pageWithAppBar(const QString& title, QWidget* content)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("appBarPage"));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Theme::current().pageBackground);
    page->setPalette(pal);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PageAppBar(title, page));
    if (content) column->addWidget(content, 1);
    return page;
}

} // namespace corvane
