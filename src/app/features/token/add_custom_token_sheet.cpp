/*
 * Lets a user import an ERC-20 token by contract address: stores tokens as JSON texts in the
 * preferences, reads their details from a chain node and shows a bottom sheet over both. Typing,
 * pasting and scanning all reach onAddressChanged, which checks the text and starts a debounce
 * timer; the timer runs fetchMetadata, whose outcome sets the state that render draws. addToken
 * saves the previewed token, reports it and closes the sheet, in that order, because show reads
 * the reported token once the overlay completes. Coroutines that wait may outlive the sheet, so
 * they test a QPointer before touching it again.
 */
#include "features/token/add_custom_token_sheet.h"

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/haptics.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "screens/screen_registry.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/async_mutex.h"
#include "utils/errors.h"
#include "utils/iso_date_time.h"
#include "utils/logger.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace corvane {

namespace {

/// Every save of the list, from any sheet, waits here for the one before it.
AsyncMutex& customTokenWriter()
{
    // Function-local, so one mutex is built on first use and shared by all service objects. A
    // mutex held per service would not order the saves of two sheets.
    static AsyncMutex writer;
    return writer;
}

// The whole text must be "0x" and 40 hex digits, 42 characters in all, in either letter case; no
// checksum is looked at. Callers trim first, since the anchors leave no room for blanks around the
// address.
const QRegularExpression& addressPattern()
{
    // Static, so the pattern is compiled once and not at each keystroke.
    static const QRegularExpression re(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
    return re;
}

constexpr int kMaxDecimals = 36;
/// A pasted value longer than any address with a payment URI around it is cut here.
constexpr int kFieldMaxLength = 512;

/// `value` as JSON text (a string with the encoder's escapes).
QString jsonText(const QJsonValue& value)
{
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an
    // array and the brackets are cut off again: ["a\"b"] becomes "a\"b" with its quotes kept. Both
    // brackets are single bytes in UTF-8, so cutting bytes never splits a character.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// True for an empty text, so callers that need at least one digit test for that themselves.
bool isHexDigits(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

/// Hex digits as a non-negative integer below 2^63; nothing for a non-hex digit or a larger
/// value.
std::optional<qint64> parseHexInt64(QStringView digits)
{
    // toLongLong would also accept a sign or a "0x" prefix, so the digits are checked here before
    // it is called.
    if (digits.isEmpty() || !isHexDigits(digits)) return std::nullopt;
    // ABI words are padded to 64 digits, so leading zeros are skipped before the size is judged: a
    // word of 62 zeros and "12" leaves "12", which gives 18.
    qsizetype start = 0;
    while (start < digits.size() && digits[start] == u'0') ++start;
    const QStringView significant = digits.mid(start);
    // Sixteen hex digits are 64 bits. With exactly sixteen, a first digit of 8 or more means 2^63
    // or above, which a qint64 cannot hold: "7fffffffffffffff" passes and "8000000000000000" does
    // not.
    if (significant.size() > 16) return std::nullopt;
    if (significant.size() == 16 && significant[0].unicode() > '7') return std::nullopt;
    // Only zeros were given, which is the value 0; toLongLong would fail on the empty rest.
    if (significant.isEmpty()) return 0;
    bool ok = false;
    const qint64 value = significant.toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}

/// A stored whole number: a finite JSON number, a fraction cut toward zero.
std::optional<qint64> storedInteger(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const QVariant variant = value.toVariant();
    // Qt hands back numbers it holds as integers in an integer variant; taking them from there
    // keeps digits that a double would round above 2^53.
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int) return variant.toLongLong();
    const double d = value.toDouble();
    // The bound lies just under 2^63 (about 9.223e18), so the cast below is always defined. A
    // stored 6.7 gives 6 and -6.7 gives -6.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

/// The microsecond digits (the 4th to 6th of the seconds' fraction) of an ISO text.
int microsOf(const QString& text)
{
    // Needs the "T" and full seconds before the fraction, and takes a dot or a comma as the
    // separator. A text without a fraction gives 0.
    static const QRegularExpression fraction(QStringLiteral("T\\d{2}:\\d{2}:\\d{2}[.,](\\d+)"));
    const QRegularExpressionMatch match = fraction.match(text);
    if (!match.hasMatch()) return 0;
    const QString digits = match.captured(1);
    if (digits.size() <= 3) return 0;
    // The first three digits are the milliseconds, which QDateTime keeps by itself. "123456" gives
    // 456; "1234" leaves "4", which is padded on the right to "400" because it is a fraction, not
    // a count.
    return digits.mid(3, 3).leftJustified(3, u'0').toInt();
}

} // namespace

// ---- CustomToken -------------------------------------------------------------------------

QJsonObject CustomToken::toJson() const
{
    // A token without a logo gets an explicit null; fromJson reads that and an absent key alike.
    return QJsonObject{{QStringLiteral("address"), address},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("symbol"), symbol},
                       {QStringLiteral("decimals"), decimals},
                       {QStringLiteral("chainId"), chainId},
                       {QStringLiteral("logoUrl"), logoUrl ? QJsonValue(*logoUrl) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("addedAt"), addedAtText()}};
}

// The text saveToken writes to the preferences; fromJson reads it back. Strings go through
// jsonText for their quotes and escapes, while the two numbers are written bare, so a new text
// field must use jsonText too.
QString CustomToken::toJsonText() const
{
    // Qt's objects sort their keys; the stored form keeps its own order, so it is written here.
    QString out = QStringLiteral("{\"address\":") + jsonText(address);
    out += QStringLiteral(",\"name\":") + jsonText(name);
    out += QStringLiteral(",\"symbol\":") + jsonText(symbol);
    out += QStringLiteral(",\"decimals\":") + QString::number(decimals);
    out += QStringLiteral(",\"chainId\":") + QString::number(chainId);
    out += QStringLiteral(",\"logoUrl\":") + (logoUrl ? jsonText(*logoUrl) : QStringLiteral("null"));
    out += QStringLiteral(",\"addedAt\":") + jsonText(addedAtText()) + u'}';
    return out;
}

QString CustomToken::addedAtText() const
{
    // Milliseconds come from the QDateTime and microseconds from their own field, since QDateTime
    // holds nothing finer. With .123 and 456 the text ends in ".123456"; 7 microseconds are padded
    // on the left to "007", and 0 leaves three digits. microsOf undoes this when the text is read.
    QString text = addedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (addedAtMicros > 0) text += QString::number(addedAtMicros).rightJustified(3, u'0');
    return text;
}

// Reads one stored entry, giving nothing when it is not a JSON object or a required field is
// absent or of the wrong type. It never fills in defaults, so loadTokens can skip such an entry
// and saveToken can carry it along unread.
std::optional<CustomToken> CustomToken::fromJson(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject json = document.object();
    const QJsonValue address = json.value(QLatin1String("address"));
    const QJsonValue name = json.value(QLatin1String("name"));
    const QJsonValue symbol = json.value(QLatin1String("symbol"));
    if (!address.isString() || !name.isString() || !symbol.isString()) return std::nullopt;
    const std::optional<qint64> decimals = storedInteger(json.value(QLatin1String("decimals")));
    const std::optional<qint64> chainId = storedInteger(json.value(QLatin1String("chainId")));
    if (!decimals || !chainId) return std::nullopt;
    const QJsonValue logo = json.value(QLatin1String("logoUrl"));
    // The logo alone may be absent or null, but a value of another type, such as a number, still
    // refuses the whole entry.
    if (!logo.isUndefined() && !logo.isNull() && !logo.isString()) return std::nullopt;
    const QJsonValue addedAt = json.value(QLatin1String("addedAt"));
    if (!addedAt.isString()) return std::nullopt;
    const std::optional<QDateTime> moment = parseIso8601DateTime(addedAt.toString());
    if (!moment) return std::nullopt;
    CustomToken token;
    token.address = address.toString();
    token.name = name.toString();
    token.symbol = symbol.toString();
    token.decimals = *decimals;
    token.chainId = *chainId;
    if (logo.isString()) token.logoUrl = logo.toString();
    token.addedAt = *moment;
    // The parsed moment has no room for the digits past the milliseconds, so they are taken from
    // the text a second time.
    token.addedAtMicros = microsOf(addedAt.toString());
    return token;
}

// Identity is the chain and the address without regard to letter case; name, symbol, decimals and
// time do not count. saveToken relies on this to replace a token whose details have changed, and
// the same address on another chain stays a separate token.
bool CustomToken::operator==(const CustomToken& other) const
{
    return chainId == other.chainId && address.toLower() == other.address.toLower();
}

size_t qHash(const CustomToken& token, size_t seed) noexcept
{
    // Lowers the address just as operator== does: tokens that compare equal must hash equal, or
    // hashed containers would hold both.
    return qHashMulti(seed, token.address.toLower(), token.chainId);
}

// ---- CustomTokenService ------------------------------------------------------------------

QCoro::Task<QList<CustomToken>> CustomTokenService::loadTokens() const
{
    // A missing key counts as an empty list. The list is read in one step without the writer's
    // mutex, as nothing here waits between reading and returning.
    const QStringList stored =
        PreferencesStore::instance().getStringList(QString::fromLatin1(storageKey)).value_or(QStringList());
    QList<CustomToken> tokens;
    tokens.reserve(stored.size());
    for (const QString& entry : stored) {
        // An entry that cannot be read is left out of the result but stays in the preferences.
        if (std::optional<CustomToken> token = CustomToken::fromJson(entry)) tokens.append(std::move(*token));
    }
    co_return tokens;
}

// Replaces any entry for the same chain and address and puts the new one last, so saving a token
// again moves it to the end. The token is taken by value because the coroutine may wait for the
// mutex long after the caller's copy is gone.
QCoro::Task<void> CustomTokenService::saveToken(CustomToken token) const
{
    auto lockTask = customTokenWriter().lock();
    // The guard lives to the end of the coroutine. The list must be read after this line: read
    // earlier, it could lack what the save before this one added, and writing it back would drop
    // that token.
    const AsyncMutex::Guard guard = co_await std::move(lockTask);
    PreferencesStore& store = PreferencesStore::instance();
    const QString key = QString::fromLatin1(storageKey);
    const QStringList stored = store.getStringList(key).value_or(QStringList());
    QStringList next;
    next.reserve(stored.size() + 1);
    for (const QString& entry : stored) {
        const std::optional<CustomToken> existing = CustomToken::fromJson(entry);
        if (!existing) {
            // Unreadable here, perhaps readable by a later version: kept as it is.
            next.append(entry);
            continue;
        }
        // Drops each older entry for the token, so duplicates already in the list vanish as well.
        if (*existing == token) continue;
        // Readable entries are written anew in the current form, so fields that fromJson does not
        // know are not carried over.
        next.append(existing->toJsonText());
    }
    next.append(token.toJsonText());
    store.setStringList(key, next);
}

QCoro::Task<bool> CustomTokenService::isTokenSaved(QString address, qint64 chainId) const
{
    // Goes through loadTokens, so entries that cannot be read never count as saved.
    auto loadTokensTask = loadTokens();
    const QList<CustomToken> tokens = co_await std::move(loadTokensTask);
    const QString wanted = address.toLower();
    for (const CustomToken& token : tokens)
        if (token.chainId == chainId && token.address.toLower() == wanted) co_return true;
    co_return false;
}

// Asks the contract for its name, symbol and decimals and builds a token from the answers, stamped
// with the current time. The result is nothing unless all three calls succeed and decode, so
// callers never see a half-filled token. Nothing is saved here; that is left to saveToken.
QCoro::Task<std::optional<CustomToken>> CustomTokenService::fetchTokenMetadata(QString address, qint64 chainId,
                                                                             QString rpcUrl) const
{
    const QString contract = address.trimmed();
    // Started together; each runs while the others wait.
    QCoro::Task<std::optional<QString>> nameCall = ethCall(contract, QStringLiteral("0x06fdde03"), rpcUrl);
    // These getters take no arguments, so the call data is the four-byte function selector alone.
    QCoro::Task<std::optional<QString>> symbolCall = ethCall(contract, QStringLiteral("0x95d89b41"), rpcUrl);
    QCoro::Task<std::optional<QString>> decimalsCall = ethCall(contract, QStringLiteral("0x313ce567"), rpcUrl);
    const std::optional<QString> nameHex = co_await std::move(nameCall);
    const std::optional<QString> symbolHex = co_await std::move(symbolCall);
    const std::optional<QString> decimalsHex = co_await std::move(decimalsCall);
    // Checked only after all three waits, so each call started above has ended before the
    // coroutine returns.
    if (!nameHex || !symbolHex || !decimalsHex) co_return std::nullopt;
    const std::optional<QString> name = decodeAbiString(*nameHex);
    const std::optional<QString> symbol = decodeAbiString(*symbolHex);
    const std::optional<qint64> decimals = decodeAbiUint(*decimalsHex);
    if (!name || !symbol || !decimals) co_return std::nullopt;
    // A contract that claims more decimals than any token uses is no token.
    if (*decimals < 0 || *decimals > kMaxDecimals) co_return std::nullopt;
    const qint64 nowUs = Clock::instance().nowUs();
    CustomToken token;
    token.address = contract;
    token.name = *name;
    token.symbol = *symbol;
    token.decimals = *decimals;
    token.chainId = chainId;
    // The clock's microseconds are split over two fields: 5123456 gives 5123 ms for the QDateTime
    // and 456 for addedAtMicros, which therefore stays within 0 to 999.
    token.addedAt = QDateTime::fromMSecsSinceEpoch(nowUs / 1000).toLocalTime();
    token.addedAtMicros = static_cast<int>(nowUs % 1000);
    co_return token;
}

// Sends one read-only eth_call against the latest block and gives the result's hex text. A bad
// URL, a failed request, a status other than 200, an RPC error and an empty result all end as
// nothing, so the caller cannot tell them apart.
QCoro::Task<std::optional<QString>> CustomTokenService::ethCall(QString to, QString data, QString rpcUrl) const
{
    // The URL is checked before anything is sent: strict parsing, a host, and http or https as the
    // scheme. An empty or relative text stops here.
    const QUrl url(rpcUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) co_return std::nullopt;
    // Address and data go through jsonText, so quotes or backslashes in them cannot break the body
    // apart.
    const QString body = QStringLiteral("{\"jsonrpc\":\"2.0\",\"method\":\"eth_call\",\"params\":[{\"to\":") +
                         jsonText(to) + QStringLiteral(",\"data\":") + jsonText(data) +
                         QStringLiteral("},\"latest\"],\"id\":1}");
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.toUtf8();
    // The time limit and size limit keep a slow or endless answer from holding the sheet in its
    // loading state or filling memory.
    request.timeout = callTimeout;
    request.maxBodySize = maxCallBodySize;
    HttpResponse response;
    try {
        auto sendTask = HttpClient::instance().send(std::move(request));
        response = co_await std::move(sendTask);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!response.answered() || response.status != 200) co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) co_return std::nullopt;
    const QJsonObject answer = document.object();
    const QJsonValue error = answer.value(QLatin1String("error"));
    // A node may send "error": null along with a good result, so only an error that holds
    // something counts.
    if (!error.isUndefined() && !error.isNull()) co_return std::nullopt;
    const QJsonValue result = answer.value(QLatin1String("result"));
    if (!result.isString()) co_return std::nullopt;
    const QString hex = result.toString();
    // A bare "0x" means the call returned no data, as it does for an address without code. No
    // number or string can be decoded from it.
    if (hex == u"0x") co_return std::nullopt;
    co_return hex;
}

// Decodes a single ABI-encoded string: a 64-digit offset word, a 64-digit length word, then the
// bytes padded with zeros. The offset is skipped unread, and the length is taken from the second
// word. An answer of one word, such as a bytes32 name, is too short and gives nothing.
std::optional<QString> CustomTokenService::decodeAbiString(const QString& hex)
{
    QStringView digits(hex);
    if (digits.startsWith(u"0x")) digits = digits.mid(2);
    if (digits.size() < 128) return std::nullopt;
    const std::optional<qint64> length = parseHexInt64(digits.mid(64, 64));
    if (!length) return std::nullopt;
    // An empty string is a valid answer and differs from nothing: a token with an empty name still
    // passes fetchTokenMetadata.
    if (*length == 0) return QString();
    const QStringView data = digits.mid(128);
    // Compared against half the digits and not doubled first, so a huge claimed length cannot
    // overflow. A length of 4 needs at least 8 digits of data.
    if (*length > data.size() / 2) return std::nullopt;
    // Only the stated length is decoded, leaving the padding out: length 4 with "55534443" and 56
    // zeros gives "USDC".
    const QStringView used = data.left(*length * 2);
    // QByteArray::fromHex skips characters that are not hex digits, which would shift the bytes
    // after them, so they are refused first.
    if (!isHexDigits(used)) return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(used.toLatin1());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Bytes that are not valid UTF-8 refuse the text; otherwise replacement characters would end
    // up in the stored name.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Reads all the digits as one number and gives nothing for an empty text or a value of 2^63 or
// more. A word ending in "12" gives 18.
std::optional<qint64> CustomTokenService::decodeAbiUint(const QString& hex)
{
    QStringView digits(hex);
    if (digits.startsWith(u"0x")) digits = digits.mid(2);
    if (digits.isEmpty()) return std::nullopt;
    return parseHexInt64(digits);
}

// Finds the address in a scanned code: the trimmed text itself when it is one, else the first "0x"
// with 40 hex digits inside it. A payment URI of the form "ethereum:0x…@1" so gives the address
// without its scheme and chain. Letter case is kept.
std::optional<QString> extractScannedContractAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (addressPattern().match(trimmed).hasMatch()) return trimmed;
    static const QRegularExpression inside(QStringLiteral("0x[0-9a-fA-F]{40}"));
    const QRegularExpressionMatch match = inside.match(trimmed);
    if (match.hasMatch()) return match.captured(0);
    return std::nullopt;
}

// ---- the sheet ---------------------------------------------------------------------------

namespace {

// Written as 0xAARRGGBB and turned into colours with QColor::fromRgba, since QColor's own
// constructor from a QRgb ignores the alpha byte.
constexpr QRgb kPanel = 0xFF111B2E;
constexpr QRgb kBoxFill = 0xFF0D1626;
constexpr QRgb kShimmerDark = 0xFF1A2740;
constexpr QRgb kShimmerLight = 0xFF2A3D5E;
constexpr QRgb kNeutralBorder = 0xFF2A3550;

GlyphPainter glyphOf(UiIcon icon)
{
    // The icon is captured by value, because the painter is kept by the button and runs long after
    // this call.
    return [icon](QPainter& p, const QRectF& box, const QColor& color) { icon.paint(p, box, color); };
}

/// The grab bar at the top of a sheet.
class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The bar is 40 wide and centred at each paint, so it follows the sheet's width: at 400 it
        // starts at 180.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(WalletUiColors::muted, 0.45));
        p.drawRoundedRect(QRectF((width() - 40) / 2.0, 6, 40, 4), 2, 2);
    }
};

/// A rounded box with a fill and a border colour around its layout.
class FramedBox : public QWidget {
public:
    FramedBox(QColor fill, QColor border, QWidget* parent = nullptr) : QWidget(parent), m_fill(fill), m_border(border)
    {
    }
    void setBorder(QColor border)
    {
        // render sets the border on each pass, so an unchanged colour returns early and costs no
        // repaint.
        if (border == m_border) return;
        m_border = border;
        update();
    }
    QColor border() const { return m_border; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_border, 1.2));
        p.setBrush(m_fill);
        // The inset of 0.6 is half the pen's width of 1.2. Without it the outer half of the stroke
        // would fall outside the widget and be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
    }

private:
    QColor m_fill;
    QColor m_border;
};

/// The loading card: three grey bars under a sweeping gradient.
class ShimmerCard : public QWidget {
public:
    // The animation is shared, not owned: the sheet creates and runs it, and it must exist
    // whenever the card paints.
    ShimmerCard(QVariantAnimation* animation, QWidget* parent = nullptr) : QWidget(parent), m_animation(animation)
    {
        setFixedHeight(104);
        QObject::connect(animation, &QVariantAnimation::valueChanged, this, [this] {
            // The animation loops for as long as the sheet lives, so a hidden card asks for no
            // repaints.
            if (isVisible()) update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The gradient is as wide as the card and moves by the animation's value in card widths.
        // At -1.5 it lies wholly to the left and at 1.5 wholly to the right, where its dark end
        // colour fills the bars, so the jump back at each loop is not seen.
        const qreal shift = box.width() * m_animation->currentValue().toReal();
        QLinearGradient gradient(box.left() + shift, 0, box.right() + shift, 0);
        gradient.setColorAt(0, QColor::fromRgba(kShimmerDark));
        gradient.setColorAt(0.5, QColor::fromRgba(kShimmerLight));
        gradient.setColorAt(1, QColor::fromRgba(kShimmerDark));
        QPainterPath card;
        card.addRoundedRect(box, 14, 14);
        p.fillPath(card, QColor::fromRgba(kBoxFill));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(16, 18, 120, 16), 4, 4);
        p.drawRoundedRect(QRectF(16, 44, 80, 14), 4, 4);
        // The last bar shrinks on a narrow card to keep 16 on each side: a box 180 wide gives 148,
        // a wide one stays at 200.
        p.drawRoundedRect(QRectF(16, 70, std::min<qreal>(200, box.width() - 32), 12), 4, 4);
    }

private:
    QVariantAnimation* m_animation;
};

/// The round avatar of the preview.
class SymbolAvatar : public QWidget {
public:
    SymbolAvatar(QString text, QWidget* parent = nullptr) : QWidget(parent), m_text(std::move(text))
    {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(WalletUiColors::primary(), 0.25));
        p.drawEllipse(QRectF(rect()));
        // Taken from the theme at each paint, so no font has to be kept in step with it.
        QFont font = Theme::current().font(Theme::current().labelLarge.withWeight(800));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

StyledLabel* badge(const QString& text, QColor color, QWidget* parent)
{
    auto* label = new StyledLabel(text, Theme::current().labelSmall.withWeight(700).withColor(color), parent);
    // The fill is the text colour at low opacity. HexArgb is needed because the default colour
    // name leaves out the alpha, which would give a solid box with unreadable text.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 3px 8px; }")
                             .arg(WalletUiColors::at(color, 0.16).name(QColor::HexArgb)));
    return label;
}

} // namespace

// Builds all four body boxes once; later changes only show or hide them, and the preview card
// alone is made anew. The sheet may be built without a callback, as addToken tests it before the
// call.
AddCustomTokenSheet::AddCustomTokenSheet(qint64 chainId, QString rpcUrl, QString chainName,
                                         std::function<void(const CustomToken&)> onAdded, QWidget* parent)
    : QWidget(parent),
      m_chainId(chainId),
      m_rpcUrl(std::move(rpcUrl)),
      m_chainName(std::move(chainName)),
      m_onAdded(std::move(onAdded))
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    setObjectName(QStringLiteral("addCustomTokenSheet"));
    setAttribute(Qt::WA_StyledBackground, false);

    // Made before the loading card, which takes it in its constructor. The range of -1.5 to 1.5 is
    // what carries the gradient fully past both edges, and -1 loops without end.
    m_shimmer = new QVariantAnimation(this);
    m_shimmer->setStartValue(-1.5);
    m_shimmer->setEndValue(1.5);
    m_shimmer->setDuration(1200);
    m_shimmer->setEasingCurve(QEasingCurve::InOutCubic);
    m_shimmer->setLoopCount(-1);
    m_shimmer->start();

    m_debounce = new ClockTimer(this);
    // The address is read when the timer fires, not when it starts, so the latest one set by
    // onAddressChanged is used. The returned task is not awaited; fetchMetadata handles its own
    // errors.
    connect(m_debounce, &ClockTimer::timeout, this, [this] { fetchMetadata(m_pendingAddress); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 24);
    column->setSpacing(12);
    column->addWidget(new DragHandle(this));

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconView(UiIcon(Glyph::add), 22, WalletUiColors::primary(), this));
    auto* title = new StyledLabel(QStringLiteral("Add Custom Token"), t.titleMedium.withWeight(700), this);
    header->addWidget(title, 1);
    auto* close = new IconButton(glyphOf(UiIcon(Glyph::close)), QStringLiteral("Close"), [this] { closeSheet(); }, this);
    close->setObjectName(QStringLiteral("customTokenCloseButton"));
    header->addWidget(close);
    column->addLayout(header);
    auto* subtitle = new StyledLabel(QStringLiteral("Paste a contract address to import any ERC-20 token."),
                                     t.bodyMedium.withColor(muted), this);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    auto* fieldBox = new FramedBox(QColor::fromRgba(kBoxFill), QColor::fromRgba(kNeutralBorder), this);
    m_fieldBox = fieldBox;
    auto* fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(14, 4, 4, 4);
    fieldRow->setSpacing(2);
    m_field = new QLineEdit(fieldBox);
    m_field->setObjectName(QStringLiteral("customTokenAddressField"));
    m_field->setPlaceholderText(QStringLiteral("0x\u2026 contract address"));
    m_field->setFrame(false);
    m_field->setMaxLength(kFieldMaxLength);
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    m_field->setFont(mono);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    fieldRow->addWidget(m_field, 1);
    auto* paste = new IconButton(glyphOf(line_icons::paste()), QStringLiteral("Paste"), [this] { pasteFromClipboard(); },
                                 fieldBox);
    paste->setObjectName(QStringLiteral("customTokenPasteButton"));
    auto* scan = new IconButton(glyphOf(line_icons::qrScanner()), QStringLiteral("Scan QR"),
                                [this] { scanContractAddress(); }, fieldBox);
    scan->setObjectName(QStringLiteral("customTokenScanButton"));
    fieldRow->addWidget(paste);
    fieldRow->addWidget(scan);
    column->addWidget(fieldBox);

    // As tall as the preview in every state, so the sheet keeps its height while it changes.
    auto* bodyHolder = new QWidget(this);
    m_body = bodyHolder;
    auto* bodyColumn = new QVBoxLayout(bodyHolder);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // A minimum and not a fixed height: a long error or a larger font may still make the body
    // grow.
    bodyHolder->setMinimumHeight(210);

    m_idleBox = new FramedBox(WalletUiColors::at(WalletUiColors::primary(), 0.08),
                              WalletUiColors::at(WalletUiColors::primary(), 0.25), bodyHolder);
    auto* idleRow = new QHBoxLayout(m_idleBox);
    idleRow->setContentsMargins(14, 12, 14, 12);
    idleRow->setSpacing(10);
    idleRow->addWidget(new IconView(UiIcon(Glyph::infoOutline), 20, WalletUiColors::primary(), m_idleBox), 0,
                       Qt::AlignTop);
    auto* idleText = new StyledLabel(
        QStringLiteral("Paste or scan a contract address above. Token details will be fetched automatically."),
        t.bodyMedium.withColor(muted), m_idleBox);
    idleText->setWordWrap(true);
    idleRow->addWidget(idleText, 1);
    bodyColumn->addWidget(m_idleBox);

    m_loadingCard = new ShimmerCard(m_shimmer, bodyHolder);
    m_loadingCard->setObjectName(QStringLiteral("customTokenShimmer"));
    bodyColumn->addWidget(m_loadingCard);

    m_previewHolder = new QWidget(bodyHolder);
    auto* previewColumn = new QVBoxLayout(m_previewHolder);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(m_previewHolder);

    const QColor red = QColor::fromRgba(WalletUiColors::error);
    m_errorBox = new FramedBox(WalletUiColors::at(red, 0.10), WalletUiColors::at(red, 0.45), bodyHolder);
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(14, 12, 14, 12);
    errorRow->setSpacing(10);
    errorRow->addWidget(new IconView(UiIcon(Glyph::errorOutline), 20, red, m_errorBox), 0, Qt::AlignTop);
    m_errorLabel = new StyledLabel(QString(), t.bodyMedium.withColor(red), m_errorBox);
    m_errorLabel->setObjectName(QStringLiteral("customTokenError"));
    m_errorLabel->setWordWrap(true);
    // Plain text, so a message is never read as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    errorRow->addWidget(m_errorLabel, 1);
    bodyColumn->addWidget(m_errorBox);

    // Takes up what the visible box leaves of the minimum height, which keeps that box at the top.
    bodyColumn->addStretch();
    column->addWidget(bodyHolder);
    column->addStretch();

    // Connected after the widgets exist, since the handler ends in render, which uses them. One
    // edit can raise both signals; each run restarts the timer, so a single fetch follows.
    connect(m_field, &QLineEdit::textChanged, this, [this] { onAddressChanged(); });
    connect(m_field, &QLineEdit::cursorPositionChanged, this, [this] { onAddressChanged(); });
    // Applies the first state; until then all four boxes count as shown.
    render();
}

// Both objects are children, which the base class deletes only after this class's own members are
// gone. Stopping them here means neither is still running by then.
AddCustomTokenSheet::~AddCustomTokenSheet()
{
    m_debounce->stop();
    m_shimmer->stop();
}

bool AddCustomTokenSheet::isDebouncePending() const { return m_debounce->isActive(); }

// Keeps the first 8 and last 6 characters, so 42 become 15: "0x123456…abcdef". Texts under 12
// characters are returned whole, as there is nothing worth hiding.
QString AddCustomTokenSheet::shortAddress(const QString& address)
{
    if (address.size() < 12) return address;
    return address.left(8) + QStringLiteral("\u2026") + address.right(6);
}

// At most two characters in upper case: "usdc" gives "US", and an empty symbol gives an empty
// avatar.
QString AddCustomTokenSheet::avatarText(const QString& symbol) { return symbol.left(2).toUpper(); }

// Sorts the field's text into three cases: empty returns to idle, a wrong format shows an error at
// once, and a full address waits for the debounce before any request is sent. "0x12" therefore
// never reaches the network.
void AddCustomTokenSheet::onAddressChanged()
{
    const QString text = m_field->text().trimmed();
    // Stopped before the text is judged, so an address that has since been edited or cleared is
    // not fetched by a timer still pending.
    m_debounce->stop();
    if (text.isEmpty()) {
        m_state = FetchState::idle;
        m_token.reset();
        m_errorText.reset();
        m_alreadySaved = false;
        render();
        return;
    }
    if (!addressPattern().match(text).hasMatch()) {
        m_state = FetchState::error;
        m_errorText = QStringLiteral("Invalid address format");
        m_token.reset();
        m_alreadySaved = false;
        render();
        return;
    }
    m_pendingAddress = text;
    // Starting anew on each change means the request goes out only after the field has been quiet
    // for the whole delay.
    m_debounce->start(debounceDelay);
}

// Shows the loading card, fetches the details, looks up whether the token is saved and then shows
// the outcome. Several runs can overlap when the address changes; the older ones end without
// touching the state.
QCoro::Task<void> AddCustomTokenSheet::fetchMetadata(QString address)
{
    QPointer<AddCustomTokenSheet> self(this);
    m_state = FetchState::loading;
    m_token.reset();
    m_errorText.reset();
    m_alreadySaved = false;
    render();
    // A result is dropped when its address is no longer the field's: the preview only ever
    // offers the token the field names.
    auto stillWanted = [self, address] { return self && self->m_field->text().trimmed() == address; };
    try {
        QCoro::Task<std::optional<CustomToken>> fetching = m_service.fetchTokenMetadata(address, m_chainId, m_rpcUrl);
        const std::optional<CustomToken> token = co_await std::move(fetching);
        // The sheet may have been deleted during the wait, so this test must come before any
        // member is used. It covers an edited field as well.
        if (!stillWanted()) co_return;
        if (!token) {
            m_state = FetchState::error;
            m_errorText = QStringLiteral("Not a valid ERC-20 contract");
            render();
            co_return;
        }
        QCoro::Task<bool> checking = m_service.isTokenSaved(address, m_chainId);
        const bool saved = co_await std::move(checking);
        // Tested again because the second wait gives the user another chance to edit the field or
        // close the sheet.
        if (!stillWanted()) co_return;
        m_state = FetchState::success;
        // State and token are set together with no wait between them: buildPreview reads the token
        // without a test whenever the state is success.
        m_token = token;
        m_alreadySaved = saved;
        render();
        Haptics::instance().mediumImpact();
    } catch (const std::exception& e) {
        // Logged before the test below, so a failure is recorded even when its result is no longer
        // wanted; the call uses nothing of the sheet.
        Logger::error(QStringLiteral("AddCustomTokenSheet._fetchMetadata: ") + QString::fromUtf8(e.what()),
                      std::current_exception());
        if (!stillWanted()) co_return;
        m_state = FetchState::error;
        m_errorText = QStringLiteral("Failed to fetch token data");
        render();
    }
}

// The common end of pasting and scanning: fills the field, puts the cursor last and runs the
// check.
void AddCustomTokenSheet::setAddressText(const QString& text)
{
    m_field->setText(text);
    m_field->setCursorPosition(static_cast<int>(text.size()));
    // QLineEdit sends no textChanged when the same text is set again. The direct call makes
    // pasting an unchanged address fetch it once more, for instance after an error.
    onAddressChanged();
}

// Trims the clipboard before cutting it, so leading blanks do not use up the field's length. An
// empty or unreadable clipboard leaves the field as it was.
QCoro::Task<void> AddCustomTokenSheet::pasteFromClipboard()
{
    QString text;
    try {
        text = Clipboard::instance().text().trimmed();
    } catch (...) {
        co_return;
    }
    if (text.isEmpty()) co_return;
    setAddressText(text.left(kFieldMaxLength));
}

// Opens the scanner page above the sheet and puts the address found into the field. Leaving the
// scanner without a code changes nothing, and a code without an address brings a short notice
// while the field keeps its text.
QCoro::Task<void> AddCustomTokenSheet::scanContractAddress()
{
    QPointer<AddCustomTokenSheet> self(this);
    const ScreenEntry<>& entry = ScreenRegistry::instance().qrScannerScreen;
    try {
        auto loadTask = entry.load();
        co_await std::move(loadTask);
    } catch (...) {
        // The page then shows the fallback view.
    }
    // The sheet can be closed while the screen loads or while the scanner is open, so the pointer
    // is tested after both waits and before the overlay host is looked up.
    if (!self) co_return;
    OverlayHost* host = OverlayHost::of(this);
    Navigator* navigator = host ? host->navigator() : nullptr;
    if (!navigator) co_return;
    QCoro::Task<QVariant> scanning = navigator->pushForResult(new WalletPageRoute(entry.pageBuilder(), entry.name()));
    const QVariant result = co_await std::move(scanning);
    if (!self) co_return;
    const QString text = result.toString();
    // A page left without a result gives an invalid QVariant, which reads as an empty string and
    // ends here without a notice.
    if (text.trimmed().isEmpty()) co_return;
    const std::optional<QString> address = extractScannedContractAddress(text);
    if (!address) {
        SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral,
                                                    QStringLiteral("No valid EVM contract address was found in the scanned code."));
        // An empty icon replaces the one the neutral style may bring.
        spec.icon = UiIcon();
        spec.duration = std::chrono::seconds(2);
        WalletSnackBar::present(this, spec);
        co_return;
    }
    setAddressText(*address);
}

// Runs from the preview's button. On failure the sheet stays open with the preview, so the user
// can try again; on success it reports the token and closes.
QCoro::Task<void> AddCustomTokenSheet::addToken()
{
    // Refuses a tap without a token, a second tap while a save is waiting, and a token already in
    // the list.
    if (!m_token || m_saving || m_alreadySaved) co_return;
    QPointer<AddCustomTokenSheet> self(this);
    // Copied because editing the field during the save resets m_token; the callback must get the
    // token that was saved.
    const CustomToken token = *m_token;
    m_saving = true;
    try {
        auto saveTokenTask = m_service.saveToken(token);
        co_await std::move(saveTokenTask);
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_saving = false;
        WalletSnackBar::error(this, UserFacingError::from(e, UserFacingContext::generic));
        co_return;
    }
    if (!self) co_return;
    m_saving = false;
    Haptics::instance().heavyImpact();
    // Must come before closeSheet: show takes the result as soon as the overlay completes, so a
    // later report would be missed.
    if (m_onAdded) m_onAdded(token);
    closeSheet();
}

void AddCustomTokenSheet::closeSheet()
{
    // The sheet can live on while the overlay closes, so the pending fetch is cancelled first.
    // Outside an overlay nothing else happens.
    m_debounce->stop();
    if (Overlay* overlay = Overlay::of(this)) overlay->close();
}

// Brings the widgets in line with m_state; it must run after each change of the state, the token
// or the error text. Exactly one of the four body boxes is visible afterwards.
void AddCustomTokenSheet::render()
{
    const QColor border = m_state == FetchState::error     ? QColor::fromRgba(WalletUiColors::error)
                          : m_state == FetchState::success ? QColor::fromRgba(WalletUiColors::success)
                                                           : QColor::fromRgba(kNeutralBorder);
    // The cast holds because the constructor makes this box a FramedBox; the member has only the
    // plain widget type.
    static_cast<FramedBox*>(m_fieldBox)->setBorder(border);
    // Deleted at once, not later, so two previews never share the layout. For that reason render
    // must not run inside a click of the preview's own button.
    delete m_preview;
    m_preview = nullptr;
    if (m_state == FetchState::success) {
        m_preview = buildPreview();
        m_previewHolder->layout()->addWidget(m_preview);
    }
    if (m_state == FetchState::error) m_errorLabel->setText(m_errorText.value_or(QStringLiteral("Unknown error")));
    m_idleBox->setVisible(m_state == FetchState::idle);
    m_loadingCard->setVisible(m_state == FetchState::loading);
    m_previewHolder->setVisible(m_state == FetchState::success);
    m_errorBox->setVisible(m_state == FetchState::error);
}

// Needs m_token to be set, as render ensures by calling it only on success. The card is made
// without a parent and gets one when render adds it to the layout.
QWidget* AddCustomTokenSheet::buildPreview()
{
    const AppTheme& t = Theme::current();
    const CustomToken& token = *m_token;
    auto* card = new FramedBox(QColor::fromRgba(kBoxFill), WalletUiColors::at(WalletUiColors::success, 0.35));
    card->setObjectName(QStringLiteral("customTokenPreview"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new SymbolAvatar(avatarText(token.symbol), card));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto* name = new StyledLabel(token.name, t.titleMedium.withWeight(700), card);
    name->setObjectName(QStringLiteral("customTokenName"));
    // Name and symbol come from the contract, which may hold any text, so both labels show them as
    // plain text and cut them to the room available.
    name->setTextFormat(Qt::PlainText);
    name->setElide(true);
    nameRow->addWidget(name, 1);
    nameRow->addWidget(new IconView(UiIcon(Glyph::checkCircle), 16, QColor::fromRgba(WalletUiColors::success), card));
    names->addLayout(nameRow);
    auto* symbol = new StyledLabel(token.symbol, t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), card);
    symbol->setObjectName(QStringLiteral("customTokenSymbol"));
    symbol->setTextFormat(Qt::PlainText);
    symbol->setElide(true);
    names->addWidget(symbol);
    top->addLayout(names, 1);
    auto* badges = new QVBoxLayout;
    badges->setSpacing(4);
    auto* decimals = badge(QString::number(token.decimals) + QStringLiteral(" dec."), WalletUiColors::primary(), card);
    decimals->setObjectName(QStringLiteral("customTokenDecimals"));
    badges->addWidget(decimals, 0, Qt::AlignRight);
    // The chain badge is left out when the caller gave no chain name.
    if (!m_chainName.isEmpty()) {
        auto* chain = badge(m_chainName, QColor::fromRgba(WalletUiColors::muted), card);
        chain->setTextFormat(Qt::PlainText);
        badges->addWidget(chain, 0, Qt::AlignRight);
    }
    top->addLayout(badges);
    column->addLayout(top);

    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    addressRow->addWidget(new IconView(UiIcon(Glyph::wallet), 16, QColor::fromRgba(WalletUiColors::muted), card));
    auto* address = new StyledLabel(shortAddress(token.address),
                                    t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), card);
    address->setObjectName(QStringLiteral("customTokenAddress"));
    address->setTextFormat(Qt::PlainText);
    addressRow->addWidget(address, 1);
    if (m_alreadySaved) {
        auto* saved = badge(QStringLiteral("Already saved"), QColor::fromRgba(WalletUiColors::warning), card);
        saved->setObjectName(QStringLiteral("customTokenAlreadySaved"));
        addressRow->addWidget(saved);
    }
    column->addLayout(addressRow);

    // A saved token gets a button without an action, so a tap does nothing; addToken tests the
    // same flag once more.
    auto* button = m_alreadySaved
                       ? new FilledButton(QStringLiteral("Token already added"), {}, FilledButton::Variant::filled, card)
                       : new FilledButton(QStringLiteral("Add Token"), [this] { addToken(); },
                                          FilledButton::Variant::filled, card);
    button->setObjectName(QStringLiteral("customTokenAddButton"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(button);
    return card;
}

void AddCustomTokenSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    const QRectF box(rect());
    // Only the top corners are rounded, since the panel's bottom meets the edge of the window.
    // Each corner is a quadratic curve with the box's own corner as its control point.
    const qreal r = 20;
    panel.moveTo(box.left(), box.bottom());
    panel.lineTo(box.left(), box.top() + r);
    panel.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
    panel.lineTo(box.right() - r, box.top());
    panel.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    panel.lineTo(box.bottomRight());
    panel.closeSubpath();
    p.fillPath(panel, QColor::fromRgba(kPanel));
}

// Opens the sheet and gives the token that was added, or nothing when it is dismissed or no host
// exists. The context is used only before the first wait, so it need not outlive the sheet.
QCoro::Task<std::optional<CustomToken>> AddCustomTokenSheet::show(QWidget* context, qint64 chainId, QString chainName,
                                                                  QString rpcUrl)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    // Without a context, or with one outside any host, the root host is tried before giving up.
    if (!host) host = OverlayHost::root();
    if (!host) co_return std::nullopt;
    // Shared between the sheet's callback and this coroutine, so the result can still be read
    // after the sheet has been deleted.
    auto added = std::make_shared<std::optional<CustomToken>>();
    auto* sheet = new AddCustomTokenSheet(chainId, std::move(rpcUrl), std::move(chainName),
                                          [added](const CustomToken& token) { *added = token; });
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = maxSheetWidth;
    // Lets the sheet use the full height where the window is low, in place of the default share
    // for sheets.
    options.maxHeightFraction = 1.0;
    Overlay* overlay = host->showSheet(sheet, options);
    auto CompletionAwaiterTask = detail::CompletionAwaiter(overlay, &Overlay::completed);
    // Waits for the overlay to complete, however it was closed; only addToken fills the result.
    co_await std::move(CompletionAwaiterTask);
    co_return *added;
}

} // namespace corvane
