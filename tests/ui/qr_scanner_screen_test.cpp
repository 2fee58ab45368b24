// The QR value entry screen: typed and pasted values, and QR codes read from images.
#include "core/qr/qr_image_decoder.h"
#include "features/qr/qr_scanner_screen.h"
#include "support/coro.h"
#include "support/fake_file_picker.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/qr_code_view.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The tests use this string both as the text put into a picture and as the value expected back,
// and compare it whole, so a lost character or a changed letter case fails them.
const QString kUri = QStringLiteral("ethereum:0x000000000000000000000000000000000000dEaD@1?value=1e15");

/// A QR code of `text` as the receive screen draws it, on a white sheet with a margin.
QImage qrImage(const QString& text, int size = 240)
{
    QrCodeView view(text, size);
    // The view is never shown, so it must be given its size before `grab`, which renders the
    // widget at its current size.
    view.resize(size, size);
    QImage code = view.grab().toImage();
    // The extra 80 pixels leave 40 on each side. At the default size of 240 the sheet is 320 by
    // 320 and the code covers 40 to 279 both ways, which keeps the light border a QR reader needs
    // around the symbol.
    QImage sheet(size + 80, size + 80, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(40, 40, code);
    return sheet;
}

// Turning grows the picture to the bounding box of the turned one: 320 pixels a side become about
// 371 at 10 degrees. The corners outside the original come out transparent, so the result is
// painted over white to keep dark or undefined corners out of the decoder's input.
QImage rotated(const QImage& image, qreal degrees)
{
    QImage turned = image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
    QImage sheet(turned.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.drawImage(0, 0, turned);
    return sheet;
}

/// Every pixel darkened or lightened a little at random, as a photographed screen is.
QImage noised(const QImage& image)
{
    // In this format a pixel is one 32-bit `QRgb`, which the cast of the scan line below depends
    // on. Writing through `scanLine` detaches the copy, so the caller's image keeps its pixels.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // `bounded(90)` yields 0 to 89, so the shift is -45 to 44. Black ends up between 0 and
            // 44 and white between 210 and 255 after clamping, which leaves the two well apart.
            const int grey = std::clamp(qGray(line[x]) + int(random.bounded(90)) - 45, 0, 255);
            line[x] = qRgb(grey, grey, grey);
        }
    }
    return out;
}

TEST(QrImageDecoder, AQrCodeViewPictureDecodesToItsTextAlsoScaledTurnedAndNoised)
{
    const QImage plain = qrImage(kUri);
    struct Case {
        const char* name;
        QImage image;
    };
    // The plain sheet is 320 pixels a side, so the scaled cases are 224 and 800. The last case
    // changes only the pixel format, giving the decoder an image with an alpha channel.
    for (const Case& c : {Case{"plain", plain},
                          Case{"scaled down", plain.scaled(plain.size() * 0.7, Qt::KeepAspectRatio, Qt::SmoothTransformation)},
                          Case{"scaled up", plain.scaled(plain.size() * 2.5, Qt::KeepAspectRatio, Qt::SmoothTransformation)},
                          Case{"turned 10 degrees", rotated(plain, 10)},
                          Case{"noised", noised(plain)},
                          Case{"with transparency", plain.convertToFormat(QImage::Format_ARGB32)}}) {
        const QrImageDecoder::Result result = QrImageDecoder::decodeImage(c.image);
        EXPECT_EQ(result.outcome, QrImageDecoder::Outcome::decoded) << c.name;
        EXPECT_EQ(result.text, kUri) << c.name;
    }
}

TEST(QrImageDecoder, EveryImageThatGivesNoSingleValueHasItsMessage)
{
    QImage blank(400, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QImage a = qrImage(kUri);
    const QImage b = qrImage(QStringLiteral("bitcoin:bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq?amount=0.5"));
    QImage two(a.width() + b.width(), std::max(a.height(), b.height()), QImage::Format_RGB32);
    two.fill(Qt::white);
    // The copy is taken while the sheet is still blank, so both pictures start from the same white
    // canvas and differ only in their right-hand code.
    QImage same = two.copy();
    {
        // The inner block ends both painters before the images are read. They may be active
        // together because each paints on its own image.
        QPainter p(&two);
        p.drawImage(0, 0, a);
        p.drawImage(a.width(), 0, b);
        QPainter q(&same);
        q.drawImage(0, 0, a);
        q.drawImage(a.width(), 0, a);
    }
    EXPECT_EQ(QrImageDecoder::decodeImage(blank).message(), "No QR code found in this image.");
    EXPECT_EQ(QrImageDecoder::decodeImage(two).message(), "Several QR codes found in this image. Crop it to one.")
        << "never a guess which of two codes pays";
    const QrImageDecoder::Result repeated = QrImageDecoder::decodeImage(same);
    EXPECT_EQ(repeated.outcome, QrImageDecoder::Outcome::decoded) << "the same code twice is one value";
    EXPECT_EQ(repeated.text, kUri);
    // A null image, one without size or pixels, reports the same message as a damaged file.
    EXPECT_EQ(QrImageDecoder::decodeImage(QImage()).message(), "This image could not be read.");

    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The eight bytes are the PNG signature, so the file starts like a real picture but has no
    // usable chunks after it. The length is passed explicitly to take exactly those bytes.
    file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'));
    // Closing flushes the buffered bytes; the decoder opens the file by its path and must find
    // them on disk.
    file.close();
    EXPECT_EQ(QrImageDecoder::decodeFile(broken).message(), "This image could not be read.");
    EXPECT_EQ(QrImageDecoder::decodeFile(dir.filePath("missing.png")).outcome, QrImageDecoder::Outcome::unreadable);

    const QString huge = dir.filePath("huge.png");
    QFile big(huge);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // `resize` extends the file to one byte past the limit without any content being written, so
    // the size alone has to bring the refusal.
    ASSERT_TRUE(big.resize(QrImageDecoder::kMaxFileBytes + 1));
    big.close();
    EXPECT_EQ(QrImageDecoder::decodeFile(huge).outcome, QrImageDecoder::Outcome::tooLarge) << "refused unread";

    // A small file whose picture is wider than the bound is refused before its pixels are read.
    QImage wide(QrImageDecoder::kMaxSide + 1, 2, QImage::Format_Mono);
    wide.fill(1);
    const QString widePath = dir.filePath("wide.png");
    ASSERT_TRUE(wide.save(widePath));
    const QrImageDecoder::Result tooWide = QrImageDecoder::decodeFile(widePath);
    EXPECT_EQ(tooWide.outcome, QrImageDecoder::Outcome::tooLarge);
    EXPECT_EQ(tooWide.message(), "This image is too large. Use one under 20 MB and 8192 pixels a side.");

    const QString good = dir.filePath("good.png");
    ASSERT_TRUE(a.save(good));
    EXPECT_EQ(QrImageDecoder::decodeFile(good).text, kUri);
    // The same saved picture is decoded by path and then from its bytes, so both entry points must
    // agree.
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QrImageDecoder::decodeEncoded(goodFile.readAll()).text, kUri);
}

// Each test starts with the scanner page open above an empty root page. What the page returns
// collects in `results` and its snack bars in `notices`, so a test can check both what came back
// and that nothing else did.
class QrScannerScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        picker = std::make_shared<FakeFilePicker>();
        // The fake is installed before the page exists. The fixture keeps a share of it so that
        // tests can set the next answer and count the requests.
        FilePicker::install(picker);
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(720, 760);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // The root page gives the scanner something to return to, so leaving it is an ordinary
        // pop.
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
        route = host->navigator()->push(new WalletPageRoute([this] {
            screen = new QrScannerScreen;
            return screen.data();
        }));
        // One entry is added for each completion, and leaving without a value adds a null one. The
        // size of the list therefore tells how often the route completed.
        QObject::connect(route, &Route::completed, [this](const QVariant& v) { results.append(v); });
    }
    void TearDown() override
    {
        // The host goes first, while the picker is still installed and the lists its callbacks
        // append to still exist.
        host.reset();
        FilePicker::install(nullptr);
        UiTest::TearDown();
    }

    FilledButton* button(const char* name) const { return screen->findChild<FilledButton*>(QString::fromLatin1(name)); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // The condition also holds when nothing is being decoded, so call this after a click that has
    // already started the decoding.
    void waitDecoded() { ASSERT_TRUE(spinUntil([&] { return !screen->isDecoding(); })); }

    std::shared_ptr<FakeFilePicker> picker;
    std::unique_ptr<OverlayHost> host;
    // The pointer clears itself when the page is deleted, which may follow a returned value; check
    // it before using the page after that.
    QPointer<QrScannerScreen> screen;
    Route* route = nullptr;
    QVariantList results;
    QStringList notices;
};

TEST_F(QrScannerScreenTest, ATypedValueIsReturnedTrimmedAndOnlyOnce)
{
    savePicture(*host, QStringLiteral("qr_scanner_idle"));
    QTest::keyClicks(screen->field(), "   ");
    click("qrUseCodeButton");
    EXPECT_TRUE(results.isEmpty()) << "only spaces: the screen stays and says nothing";
    EXPECT_TRUE(notices.isEmpty());
    screen->field()->setText(QStringLiteral("  wc:abc@2?relay-protocol=irn  "));
    click("qrUseCodeButton");
    // Return follows the button at once, so a second way of submitting meets a page that has
    // already given its value. The single entry below shows that it adds nothing.
    QTest::keyClick(screen->field(), Qt::Key_Return);
    EXPECT_EQ(results, (QVariantList{QStringLiteral("wc:abc@2?relay-protocol=irn")}));
}

TEST_F(QrScannerScreenTest, PasteReturnsTheClipboardTextOrSaysWhyNot)
{
    click("qrPasteButton");
    EXPECT_EQ(notices, (QStringList{"Clipboard is empty"}));
    clipboard->failReads = true;
    click("qrPasteButton");
    // Notices pile up over the test, so the newest is compared here rather than the whole list.
    EXPECT_EQ(notices.last(), QStringLiteral("Paste blocked by browser \u2014 type the value manually"));
    EXPECT_TRUE(results.isEmpty());
    clipboard->failReads = false;
    clipboard->setText(QStringLiteral("  ") + kUri + QStringLiteral("\n"));
    click("qrPasteButton");
    EXPECT_EQ(results, (QVariantList{kUri}));
    EXPECT_TRUE(screen.isNull() || screen->field()->text().isEmpty()) << "the field is not filled first";
}

TEST_F(QrScannerScreenTest, AnImageOnTheClipboardIsDecoded)
{
    clipboard->storedImage = qrImage(kUri);
    click("qrPasteButton");
    ASSERT_TRUE(spinUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results, (QVariantList{kUri}));
}

TEST_F(QrScannerScreenTest, OpenImageShowsEachMessageAndThenTakesAGoodImage)
{
    QTemporaryDir dir;
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(dir.filePath("blank.png")));
    QImage two(qrImage(kUri).width() * 2, qrImage(kUri).height(), QImage::Format_RGB32);
    two.fill(Qt::white);
    {
        QPainter p(&two);
        p.drawImage(0, 0, qrImage(kUri));
        p.drawImage(two.width() / 2, 0, qrImage(QStringLiteral("solana:So11111111111111111111111111111111111111112")));
    }
    ASSERT_TRUE(two.save(dir.filePath("two.png")));
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Unlike the decoder test's damaged file, this one lacks even the PNG signature.
    broken.write("not an image at all");
    broken.close();
    QFile huge(dir.filePath("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(QrImageDecoder::kMaxFileBytes + 1));
    huge.close();

    struct Case {
        const char* file;
        const char* picture;
        QString message;
    };
    // All cases run on one page in turn, so each message has to replace the one before it.
    for (const Case& c : {Case{"blank.png", "qr_scanner_no_code", "No QR code found in this image."},
                          Case{"two.png", "qr_scanner_several_codes", "Several QR codes found in this image. Crop it to one."},
                          Case{"broken.png", "qr_scanner_unreadable", "This image could not be read."},
                          Case{"huge.png", "qr_scanner_too_large",
                               "This image is too large. Use one under 20 MB and 8192 pixels a side."}}) {
        picker->answer = dir.filePath(QString::fromLatin1(c.file));
        click("qrOpenImageButton");
        waitDecoded();
        EXPECT_EQ(screen->imageMessage(), c.message) << c.file;
        savePicture(*host, QString::fromLatin1(c.picture));
    }
    EXPECT_TRUE(results.isEmpty());

    // An empty answer stands for a cancelled dialog.
    picker->answer.reset();
    click("qrOpenImageButton");
    EXPECT_TRUE(results.isEmpty()) << "a cancelled dialog changes nothing";

    ASSERT_TRUE(qrImage(kUri).save(dir.filePath("good.png")));
    picker->answer = dir.filePath("good.png");
    click("qrOpenImageButton");
    ASSERT_TRUE(spinUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results, (QVariantList{kUri}));
    // Four refused images, one cancelled dialog and one good image make six requests; the
    // cancelled one counts too.
    EXPECT_EQ(picker->requests.size(), 6);
}

TEST_F(QrScannerScreenTest, ADroppedImageFileIsDecodedAndASecondValueIsIgnored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(qrImage(kUri).save(dir.filePath("drop.png")));
    // The events hold only a pointer to this data, so it must outlive all three of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.filePath("drop.png"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen.data(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "an image file may be dropped";
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen.data(), &drop);
    QDropEvent again(QPointF(60, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The second drop is sent before the event loop is spun again, directly after the first.
    QCoreApplication::sendEvent(screen.data(), &again);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(spinUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results, (QVariantList{kUri}));
    // A value that must not arrive cannot be waited for by condition, so the loop runs a little
    // longer to give a late one its chance.
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(results.size(), 1) << "the second image's value is ignored";
}

TEST_F(QrScannerScreenTest, LeavingWithBackReturnsNothing)
{
    QTest::keyClicks(screen->field(), "typed but not used");
    EXPECT_TRUE(host->popTop());
    // This must stop the test on failure, because `first()` needs a list that is not empty.
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first().isNull());
}

} // namespace
} // namespace corvane::test
