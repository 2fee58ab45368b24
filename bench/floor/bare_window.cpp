// The start-up floor: the least Qt Widgets program that maps and paints a window of the
// program's size. The start-up benchmark starts it exactly as it starts the program.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x0B, 0x12, 0x20));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("Corvane floor"));
    window.resize(1100, 780);
    window.show();
    return app.exec();
}
