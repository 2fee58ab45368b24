#include "features/qr/qr_scanner_screen.h"

#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

/// A pasted or typed value longer than any payment URI or pairing code is cut here.
constexpr int kFieldMaxLength = 4096;
constexpr int kColumnMaxWidth = 520;

/// The toolkit's plain snack bar, for the clipboard's two notices.
void showPlainSnackBar(QWidget* context, const QString& message, std::chrono::milliseconds duration)
{
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral, message);
    spec.icon = UiIcon();
    spec.duration = duration;
    WalletSnackBar::present(context, spec);
}

/// The large scanner icon in the primary colour.
class ScannerGlyph : public QWidget {
public:
    explicit ScannerGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        line_icons::qrScanner().paint(p, QRectF(rect()), WalletUiColors::primary());
    }
};

/// The local image file among dropped URLs, or empty. Only the first one counts.
QString droppedImagePath(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return {};
    return urls.first().toLocalFile();
}

} // namespace

QrScannerScreen::QrScannerScreen(std::shared_ptr<QrCameraSource> camera, QWidget* parent)
    : QWidget(parent), m_camera(camera ? std::move(camera) : std::make_shared<NoQrCameraSource>())
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    setAcceptDrops(true);

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Enter QR code"), inner));

    auto* scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(24, 16, 24, 24);
    auto* columnHolder = new QWidget(content);
    columnHolder->setMaximumWidth(kColumnMaxWidth);
    auto* column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(new ScannerGlyph(columnHolder), 0, Qt::AlignHCenter);
    if (!m_camera->isAvailable()) {
        auto* title = new StyledLabel(QStringLiteral("Camera scanning is unavailable on this platform."),
                                      t.titleMedium.withWeight(700), columnHolder);
        title->setAlignment(Qt::AlignHCenter);
        title->setWordWrap(true);
        column->addWidget(title);
    }
    auto* body = new StyledLabel(
        QStringLiteral("Paste or type a payment URI, address, or WalletConnect code to continue."),
        t.bodyMedium.withColor(muted), columnHolder);
    body->setAlignment(Qt::AlignHCenter);
    body->setWordWrap(true);
    column->addWidget(body);

    auto* field = new WalletTextField(QStringLiteral("Payment URI or address"),
                                      QStringLiteral("ethereum:..., solana:..., wc:..., 0x..."), UiIcon(), columnHolder);
    field->setMaxLength(kFieldMaxLength);
    m_field = field->edit();
    m_field->setObjectName(QStringLiteral("qrValueField"));
    m_field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { submitManualEntry(); });
    column->addWidget(field);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* paste = new FilledButton(QStringLiteral("Paste"), [this] { pasteFromClipboard(); },
                                   FilledButton::Variant::outlined, columnHolder);
    paste->setIcon(line_icons::paste());
    paste->setObjectName(QStringLiteral("qrPasteButton"));
    auto* use = new FilledButton(QStringLiteral("Use code"), [this] { submitManualEntry(); },
                                 FilledButton::Variant::filled, columnHolder);
    use->setIcon(line_icons::arrowForward());
    use->setObjectName(QStringLiteral("qrUseCodeButton"));
    for (FilledButton* b : {paste, use}) b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(paste, 1);
    buttons->addWidget(use, 1);
    column->addLayout(buttons);

    auto* open = new FilledButton(QStringLiteral("Open image\u2026"),
                                  FilePicker::isInstalled() ? std::function<void()>([this] { openImage(); })
                                                            : std::function<void()>(),
                                  FilledButton::Variant::outlined, columnHolder);
    open->setIcon(line_icons::image());
    open->setObjectName(QStringLiteral("qrOpenImageButton"));
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(open);

    auto* status = new QHBoxLayout;
    status->setSpacing(10);
    m_progress = new ProgressRing(18, 2.5, columnHolder);
    m_progress->hide();
    status->addWidget(m_progress, 0, Qt::AlignTop);
    m_message = new StyledLabel(QString(), t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::warning)),
                                columnHolder);
    m_message->setObjectName(QStringLiteral("qrDecodeMessage"));
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->hide();
    status->addWidget(m_message, 1);
    column->addLayout(status);
    column->addStretch();
    outer->addWidget(columnHolder, 1, Qt::AlignHCenter);
    scroll->setContent(content);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
}

QString QrScannerScreen::imageMessage() const { return m_message->isHidden() ? QString() : m_message->text(); }

void QrScannerScreen::handleValue(const QString& text)
{
    if (m_handled || text.isEmpty()) return;
    m_handled = true;
    if (m_onValue) {
        m_onValue(text);
        return;
    }
    if (Navigator* nav = Navigator::of(this)) nav->pop(text);
}

void QrScannerScreen::submitManualEntry() { handleValue(m_field->text().trimmed()); }

QCoro::Task<void> QrScannerScreen::pasteFromClipboard()
{
    QPointer<QrScannerScreen> self(this);
    QString text;
    QImage image;
    try {
        Clipboard& clipboard = Clipboard::instance();
        text = clipboard.text();
        if (text.trimmed().isEmpty()) image = clipboard.image();
    } catch (...) {
        showPlainSnackBar(this, QStringLiteral("Paste blocked by browser \u2014 type the value manually"),
                          std::chrono::seconds(3));
        co_return;
    }
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        // The screen closes with the clipboard's text; the field is not filled first.
        handleValue(trimmed);
        co_return;
    }
    if (!image.isNull()) {
        QCoro::Task<QrImageDecoder::Result> decoding = QrImageDecoder::decodeImageAsync(image);
        co_await decodeAndHandle(std::move(decoding));
        co_return;
    }
    if (self) showPlainSnackBar(this, QStringLiteral("Clipboard is empty"), std::chrono::seconds(2));
}

QCoro::Task<void> QrScannerScreen::openImage()
{
    QPointer<QrScannerScreen> self(this);
    std::optional<QString> path;
    try {
        FilePicker::Request request;
        request.title = QStringLiteral("Open image");
        request.nameFilters = QStringList{QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)")};
        request.parent = window();
        QCoro::Task<std::optional<QString>> picking = FilePicker::instance().pickFileToOpen(std::move(request));
        path = co_await std::move(picking);
    } catch (...) {
        path.reset();
    }
    if (!self || !path || path->isEmpty()) co_return;
    QCoro::Task<QrImageDecoder::Result> decoding = QrImageDecoder::decodeFileAsync(*path);
    co_await decodeAndHandle(std::move(decoding));
}

QCoro::Task<void> QrScannerScreen::decodeAndHandle(QCoro::Task<QrImageDecoder::Result> decoding)
{
    QPointer<QrScannerScreen> self(this);
    m_decoding = true;
    m_progress->show();
    m_message->hide();
    QrImageDecoder::Result result;
    try {
        result = co_await std::move(decoding);
    } catch (...) {
        result = {QrImageDecoder::Outcome::unreadable, {}};
    }
    if (!self) co_return;
    m_decoding = false;
    m_progress->hide();
    const QString text = result.text.trimmed();
    if (result.outcome == QrImageDecoder::Outcome::decoded && !text.isEmpty()) {
        handleValue(text);
    } else {
        showImageMessage(result.outcome == QrImageDecoder::Outcome::decoded
                             ? QrImageDecoder::Result{QrImageDecoder::Outcome::noCode, {}}.message()
                             : result.message());
    }
    Q_EMIT imageDecoded();
}

void QrScannerScreen::showImageMessage(const QString& message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

void QrScannerScreen::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedImagePath(event->mimeData()).isEmpty() || (event->mimeData() && event->mimeData()->hasImage())) {
        event->acceptProposedAction();
    }
}

void QrScannerScreen::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const QString path = droppedImagePath(mime);
    if (!path.isEmpty()) {
        event->acceptProposedAction();
        decodeAndHandle(QrImageDecoder::decodeFileAsync(path));
        return;
    }
    if (mime && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        event->acceptProposedAction();
        decodeAndHandle(QrImageDecoder::decodeImageAsync(image));
    }
}

} // namespace corvane
