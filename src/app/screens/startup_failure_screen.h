#pragma once

#include <QWidget>

namespace corvane {

/// What the window shows when the program cannot start because its settings store would not
/// open: the reason and a button that closes the window. Nothing else of the program runs.
class StartupFailureScreen : public QWidget {
    Q_OBJECT
public:
    static const QString kMessage;

    explicit StartupFailureScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
