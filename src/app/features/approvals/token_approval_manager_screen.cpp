/*
 * Lists the ERC20 allowances an address has granted and revokes them one at a time. start()
 * creates the use cases after the first frame, reloadApprovals() fills m_approvals, and sync()
 * pushes that list and the flags into the widgets. Wallet signals reach onWalletChanged(), which
 * compares the selection epoch and scanBasis() with those of the last adopted scan to choose
 * between a new scan and a mere redraw. A card's button leads to revoke(), which reloads after the
 * attempt. The coroutines hold a QPointer to the screen, because it can be destroyed while they
 * are suspended.
 */
#include "features/approvals/token_approval_manager_screen.h"

#include "core/observability/app_zone.h"
#include "core/usecases/approval_usecases.h"
#include "state/repositories/provider_repositories.h"
#include "state/sent_revokes.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/next_turn.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Fixed width of the label column, so the values of the three rows start at the same x.
constexpr int kLabelWidth = 124;

/// Runs `draw` with `box` mapped onto a 24-unit grid, in a round pen of `color`.
template <typename Draw>
void inGrid(QPainter& p, const QRectF& box, const QColor& color, Draw draw)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    // The pen is scaled along with the shapes: a 48-unit box gives a factor of 48 / 24 = 2, so
    // this width of 2 is drawn 4 wide.
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw();
    p.restore();
}

QIcon glyphIcon(const std::function<void(QPainter&, const QRectF&)>& paint)
{
    QPixmap pixmap(48, 48);
    // A new QPixmap holds undefined pixels, so it has to be cleared before the painter starts.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint(p, QRectF(0, 0, 48, 48));
    return QIcon(pixmap);
}

/// The block sign of the revoke button: a circle with a diagonal bar.
QIcon blockIcon()
{
    return glyphIcon([](QPainter& p, const QRectF& box) {
        inGrid(p, box, Qt::white, [&] {
            p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
            p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        });
    });
}

/// The checklist of the empty state: three ticked lines.
QIcon checklistIcon()
{
    return glyphIcon([](QPainter& p, const QRectF& box) {
        inGrid(p, box, Qt::white, [&] {
            // Each pass draws one entry around its centre line: for y = 6 the tick runs from (3,
            // 6) over (4.8, 7.8) to (8, 4.4), and the bar beside it from x = 11 to 21.
            for (const qreal y : {6.0, 12.0, 18.0}) {
                p.drawPolyline(QPolygonF({{3, y}, {4.8, y + 1.8}, {8, y - 1.6}}));
                p.drawLine(QPointF(11, y), QPointF(21, y));
            }
        });
    });
}

// Transparent but not null: it has the same 48 by 48 size as the drawn glyphs.
QIcon blankIcon()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

// High follows the theme's error colour, while medium and low are fixed. Low breaks out to the
// final return, which therefore also answers for a value outside the three cases.
QColor riskColor(ApprovalRiskLevel level)
{
    switch (level) {
    case ApprovalRiskLevel::high: return Theme::current().error;
    case ApprovalRiskLevel::medium: return QColor::fromRgba(0xFFF5A623);
    case ApprovalRiskLevel::low: break;
    }
    return QColor::fromRgba(0xFF00D98B);
}

/// The rating as a pill: "HIGH RISK • reason" in the level's colour on a 15 % tint of it.
class RiskChip : public QWidget {
public:
    explicit RiskChip(QWidget* parent) : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 10, 5);
        m_label = new StyledLabel(QString(), Theme::current().labelMedium.withWeight(700), this);
        m_label->setObjectName(QStringLiteral("approvalRisk"));
        m_label->setWordWrap(true);
        row->addWidget(m_label);
        // Maximum makes the size hint an upper bound, so the pill hugs its text instead of
        // stretching across the card.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    void setRisk(const ApprovalRiskResult& risk)
    {
        m_color = riskColor(risk.level);
        m_label->setTextStyle(Theme::current().labelMedium.withWeight(700).withColor(m_color));
        m_label->setText(approvalRiskLevelLabel(risk.level) + QStringLiteral(" RISK \u2022 ") + risk.reason);
        // The label looks after its own text, but the tint behind it is painted by this widget
        // from m_color, so a new level needs a repaint here too.
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_color, 0.15));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    StyledLabel* m_label;
    QColor m_color;
};

/// One approval: symbol and name with the revoke button, the risk chip and three rows.
class ApprovalCard : public AppCard {
public:
    // Builds the widgets without data; setApproval() fills them and may do so again whenever the
    // row is refreshed. The content sits in the plain QWidget handed to AppCard, reached through
    // child().
    explicit ApprovalCard(std::function<void()> onRevoke, QWidget* parent = nullptr)
        : AppCard(new QWidget, parent), m_onRevoke(std::move(onRevoke))
    {
        setObjectName(QStringLiteral("approvalCard"));
        const AppTheme& t = Theme::current();
        auto* column = new QVBoxLayout(child());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        m_title = new StyledLabel(QString(), t.titleMedium.withWeight(700), child());
        m_title->setObjectName(QStringLiteral("approvalTitle"));
        m_title->setElide(true);
        header->addWidget(m_title, 1);
        m_button = new FilledButton(QStringLiteral("Revoke"), m_onRevoke, FilledButton::Variant::tonal, child());
        m_button->setObjectName(QStringLiteral("approvalRevoke"));
        m_button->setIcon(UiIcon(blockIcon()));
        // The ring is a child of the button but belongs to no layout, so setState() has to
        // position it.
        m_busyRing = new ProgressRing(16, 2, m_button);
        m_busyRing->hide();
        header->addWidget(m_button, 0, Qt::AlignVCenter);
        column->addLayout(header);
        m_chip = new RiskChip(child());
        column->addWidget(m_chip, 0, Qt::AlignLeft);
        m_spender = addRow(column, QStringLiteral("Spender"), QStringLiteral("approvalSpender"));
        m_contract = addRow(column, QStringLiteral("Contract"), QStringLiteral("approvalContract"));
        m_amount = addRow(column, QStringLiteral("Approved amount"), QStringLiteral("approvalAmount"));
    }

    // Revoking means a revoke() of this screen is still running; pending means the revoke was sent
    // and has not settled. Both take the press handler away.
    enum class RevokeState { idle, revoking, pending };

    void setApproval(const TokenApprovalModel& approval, const ApprovalRiskResult& risk, RevokeState state)
    {
        m_title->setText(approval.token.symbol + QStringLiteral(" \u2022 ") + approval.token.name);
        m_chip->setRisk(risk);
        m_spender->setText(approval.spenderLabel);
        // The "Contract" row shows the spender's address, not the token's.
        m_contract->setText(TokenApprovalManagerScreen::shortAddress(approval.spenderAddress));
        // An allowance formatted as 25 for a token with the symbol ABC reads "25 ABC"; an
        // unlimited one shows the word alone, without the symbol.
        m_amount->setText(approval.isUnlimited() ? QStringLiteral("Unlimited")
                                                 : approval.formatAllowance() + u' ' + approval.token.symbol);
        setAccessibleName(m_title->text());
        setProperty("approvalKey", TokenApprovalManagerScreen::approvalKey(approval));
        setState(state);
    }

private:
    StyledLabel* addRow(QVBoxLayout* column, const QString& label, const QString& name)
    {
        const AppTheme& t = Theme::current();
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* key = new StyledLabel(label, t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), child());
        key->setFixedWidth(kLabelWidth);
        row->addWidget(key, 0, Qt::AlignTop);
        auto* value = new StyledLabel(QString(), t.bodyMedium.withWeight(600), child());
        value->setObjectName(name);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(value, 1);
        column->addLayout(row);
        return value;
    }

    void setState(RevokeState state)
    {
        // The initial idle matches the button as the constructor built it, so a new idle row has
        // nothing to do here. Repeated refreshes also leave a running ring undisturbed.
        if (state == m_state) return;
        m_state = state;
        if (state != RevokeState::idle) {
            // The ring takes the icon's place; a blank icon keeps the text where it was. A sent
            // revoke stays busy until a scan reads the allowance as 0 or the transaction fails.
            m_button->setText(state == RevokeState::pending ? TokenApprovalManagerScreen::pendingText
                                                            : QStringLiteral("Revoking..."));
            m_button->setIcon(UiIcon(blankIcon()));
            // Without a handler a second press cannot start another revoke of the same row; the
            // idle branch puts it back.
            m_button->setOnPressed({});
            m_button->updateGeometry();
            // The size hint is usable even before the layout has given the button its geometry.
            // With a hint height of 40 and a ring 16 high, y is (40 - 16) / 2 = 12.
            m_busyRing->move(16 + 1, (m_button->sizeHint().height() - m_busyRing->height()) / 2);
            m_busyRing->show();
        } else {
            m_busyRing->hide();
            m_button->setText(QStringLiteral("Revoke"));
            m_button->setIcon(UiIcon(blockIcon()));
            m_button->setOnPressed(m_onRevoke);
            m_button->updateGeometry();
        }
    }

    // Kept beside the button's own copy, so that the idle state can hand it back after a busy
    // spell.
    std::function<void()> m_onRevoke;
    StyledLabel* m_title;
    FilledButton* m_button;
    ProgressRing* m_busyRing;
    RiskChip* m_chip;
    StyledLabel* m_spender;
    StyledLabel* m_contract;
    StyledLabel* m_amount;
    RevokeState m_state = RevokeState::idle;
};

QWidget* introCard(QWidget* parent)
{
    auto* text = new StyledLabel(
        QStringLiteral("Manage spender approvals for your ERC20 tokens. Revoke any approval you no longer trust."),
        Theme::current().bodyMedium.withColor(Theme::current().onSurfaceVariant));
    text->setWordWrap(true);
    return new AppCard(text, parent);
}

} // namespace

TokenApprovalManagerScreen::TokenApprovalManagerScreen(WalletProvider& wallet, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet)
{
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Token Approvals"), inner));

    auto* scroll = new WalletScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);
    column->addWidget(introCard(content));

    m_progress = new ProgressRing(ProgressRing::defaultDiameter, content);
    m_progress->setObjectName(QStringLiteral("approvalsLoading"));
    column->addWidget(m_progress, 0, Qt::AlignHCenter);

    m_notice = new StyledLabel(incompleteText, Theme::current().bodyMedium.withColor(QColor::fromRgba(WalletUiColors::warning)));
    m_notice->setObjectName(QStringLiteral("approvalsIncomplete"));
    m_notice->setWordWrap(true);
    AppCard::Params noticeParams;
    noticeParams.color = WalletUiColors::at(WalletUiColors::warning, 0.12);
    m_noticeCard = new AppCard(m_notice, noticeParams, content);
    column->addWidget(m_noticeCard);

    m_empty = new EmptyState(UiIcon(checklistIcon()), QStringLiteral("No active approvals"),
                             QStringLiteral("No active approvals found for tracked tokens and known spenders."), {}, {},
                             content);
    column->addWidget(m_empty);

    m_list = new KeyedWidgetList(
        [this](int index) {
            // The index holds only at this moment, because a later load can reorder or replace
            // m_approvals. The press handler therefore keeps the key and looks the approval up
            // again; if it has left the list, the press does nothing.
            const QString key = approvalKey(m_approvals.at(index));
            return new ApprovalCard([this, key] {
                for (const TokenApprovalModel& approval : m_approvals) {
                    if (approvalKey(approval) != key) continue;
                    AppZone::spawn(revoke(approval));
                    break;
                }
            });
        },
        [this](QWidget* row, int index) {
            const TokenApprovalModel& approval = m_approvals.at(index);
            // The running revoke is tested first: once its transaction is recorded both conditions
            // can hold, and the row keeps reading "Revoking..." until revoke() removes the key.
            const ApprovalCard::RevokeState state = m_revoking.contains(approvalKey(approval))
                                                        ? ApprovalCard::RevokeState::revoking
                                                    : isRevokePending(approval) ? ApprovalCard::RevokeState::pending
                                                                                : ApprovalCard::RevokeState::idle;
            // The cast holds because the factory above creates nothing but ApprovalCard rows. The
            // risk is rated afresh on each binding.
            static_cast<ApprovalCard*>(row)->setApproval(approval, m_risk.evaluate(approval), state);
        },
        content);
    m_list->setSpacing(12);
    column->addWidget(m_list);
    column->addStretch();
    scroll->setContent(content);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    m_pull = new PullToRefresh(scroll, [this] { return reloadReportingFailure(); }, false, this);
    m_pull->addRefreshKey(this);
    connect(&wallet, &WalletProvider::changed, this, [this] { onWalletChanged(); });
    // Without this seed the epoch would stay 0 until the first successful scan, and a wallet
    // signal before then could pass for a change of selection.
    m_listEpoch = wallet.selectionEpoch();
    // sync() uses the ring, the notice card, the empty state and the list without null checks, so
    // it has to follow their creation. No load has begun or finished yet, so it hides the first
    // three.
    sync();
    AppZone::spawn(start());
}

TokenApprovalManagerScreen::~TokenApprovalManagerScreen() = default;

// Neither address is enough alone: one token can be approved for several spenders, and one spender
// can hold allowances of several tokens. The addresses are joined as given, so a different letter
// case makes a different key.
QString TokenApprovalManagerScreen::approvalKey(const TokenApprovalModel& approval)
{
    return approval.token.address + u'-' + approval.spenderAddress;
}

QString TokenApprovalManagerScreen::shortAddress(const QString& address)
{
    // A full EVM address of 42 characters comes out as 10 + 3 + 6 = 19, keeping "0x" with the
    // first 8 hex digits and the last 6.
    if (address.size() < 14) return address;
    return address.left(10) + QStringLiteral("...") + address.right(6);
}

QCoro::Task<void> TokenApprovalManagerScreen::start()
{
    QPointer<TokenApprovalManagerScreen> self(this);
    // The first frame shows the empty screen; the wallet is reached after it.
    co_await nextTurn();
    // The order matters: m_wallet is a member, so it may be read only once `self` has shown that
    // the screen still exists.
    if (!self || !m_wallet) co_return;
    // Both use cases share ownership of one repository. Until they are set, reloadApprovals() and
    // revoke() return at once and wallet signals are ignored.
    auto repository = std::make_shared<ProviderApprovalRepository>(*m_wallet);
    m_loadApprovalsUseCase = std::make_shared<LoadApprovalsUseCase>(repository);
    m_revokeApprovalUseCase = std::make_shared<RevokeApprovalUseCase>(repository);
    auto loading = reloadReportingFailure();
    co_await std::move(loading);
}

// Ends the path of a load error: what reloadApprovals() rethrows becomes a snack bar, so spawned
// reloads and the pull gesture do not pass it on. If the screen is gone, the error is dropped.
QCoro::Task<void> TokenApprovalManagerScreen::reloadReportingFailure()
{
    QPointer<TokenApprovalManagerScreen> self(this);
    try {
        auto loading = reloadApprovals();
        co_await std::move(loading);
    } catch (...) {
        if (self) WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::generic));
    }
}

QCoro::Task<void> TokenApprovalManagerScreen::reloadApprovals()
{
    QPointer<TokenApprovalManagerScreen> self(this);
    // The local shared_ptr keeps the use case alive across the await, even if the screen and its
    // member are destroyed meanwhile.
    const std::shared_ptr<LoadApprovalsUseCase> useCase = m_loadApprovalsUseCase;
    if (!useCase) co_return;
    m_loading = true;
    // Cleared before the scan, so that afterwards it stands only for changes that arrived while
    // the scan ran.
    m_rescanWanted = false;
    sync();
    // Epoch and basis are taken before the await, because the answer belongs to the wallet as it
    // was when the scan was started. Both are compared with the wallet's values afterwards.
    const quint64 epoch = m_wallet ? m_wallet->selectionEpoch() : 0;
    const QStringList basis = scanBasis();
    std::exception_ptr failure;
    QList<TokenApprovalModel> loaded;
    try {
        auto loadingTask = useCase->execute();
        loaded = co_await std::move(loadingTask);
    } catch (...) {
        failure = std::current_exception();
    }
    // From here no member may be touched if the screen is gone, but a failure still travels to
    // whoever awaits the task.
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    m_loading = false;
    // Failed and discarded scans count as well as adopted ones.
    ++m_loadCount;
    if (failure) {
        // The previous list stays, and the screen says it is not the whole story.
        m_incomplete = true;
        sync();
        Q_EMIT loadFinished();
        std::rethrow_exception(failure);
    }
    // A scan begun at epoch 7 that returns at epoch 8 is thrown away and a new one is spawned. If
    // the wallet itself is gone, the list is emptied and no scan follows.
    if (!m_wallet || m_wallet->selectionEpoch() != epoch) {
        // The selection moved while the scan ran: what it found belongs to neither.
        m_approvals.clear();
        m_incomplete = false;
        sync();
        Q_EMIT loadFinished();
        if (m_wallet) AppZone::spawn(reloadReportingFailure());
        co_return;
    }
    // List and epoch have to change together before sync(): isRevokePending() compares the
    // wallet's epoch with m_listEpoch while rows are drawn, and an old epoch would show a pending
    // row as idle.
    m_approvals = std::move(loaded);
    m_listEpoch = epoch;
    // This is the basis from before the scan, not a fresh one, so that a token added meanwhile
    // shows up as a difference in the last check below.
    m_scannedBasis = basis;
    m_incomplete = m_wallet->tokenApprovalsIncomplete();
    sync();
    Q_EMIT loadFinished();
    // The token set moved while the scan ran: what it covered may lack a token.
    if (m_rescanWanted || scanBasis() != m_scannedBasis) AppZone::spawn(reloadReportingFailure());
}

// The approval is taken by value, so the coroutine owns its copy while reloads replace
// m_approvals.
QCoro::Task<void> TokenApprovalManagerScreen::revoke(TokenApprovalModel approval)
{
    QPointer<TokenApprovalManagerScreen> self(this);
    const QString key = approvalKey(approval);
    const std::shared_ptr<RevokeApprovalUseCase> useCase = m_revokeApprovalUseCase;
    // m_revoking stops a second call while the first one runs, and the wallet's transactions stop
    // one after the sending. Unlike the member of the same name, the free function does not ask
    // whether the list's epoch is current; that is tested next.
    if (!useCase || !m_wallet || m_revoking.contains(key) ||
        corvane::isRevokePending(m_wallet->currentChain().chainId, m_wallet->address(), m_wallet->transactions(), approval))
        co_return;
    // On this path nothing is sent and revokeFinished() is not emitted.
    if (m_wallet->selectionEpoch() != m_listEpoch) {
        // The row belongs to another chain or account than the one the wallet would sign on.
        auto reloading = reloadReportingFailure();
        co_await std::move(reloading);
        co_return;
    }
    // The key goes in before the send is awaited, so a second call for the same row finds it and
    // returns.
    m_revoking.insert(key);
    sync();

    // Failures after the broadcast (recording, the wallet's refresh) come by signal; they are
    // reported beside the sent notice, never instead of it.
    auto followUps = std::make_shared<QList<std::pair<QString, QString>>>();
    // The slot shares ownership of the list, so neither side depends on the other's lifetime. It
    // collects the follow-up failures of whatever transaction reports one during the send, which
    // is why they are filtered by hash below.
    const QMetaObject::Connection followUpWatch =
        connect(m_wallet.data(), &WalletProvider::broadcastFollowUpFailed, this,
                [followUps](const QString& sentHash, const QString& message) { followUps->append({sentHash, message}); });
    std::optional<EvmBroadcastResult> result;
    std::exception_ptr failure;
    try {
        auto revoking = useCase->execute(approval);
        result = co_await std::move(revoking);
    } catch (...) {
        failure = std::current_exception();
    }
    // This can precede the check of `self`, since the handle is a local value and disconnecting a
    // link that ended with the screen merely returns false.
    QObject::disconnect(followUpWatch);
    if (!self) co_return;
    if (result) {
        if (result->isMaybeSent()) {
            WalletSnackBar::warning(this, QStringLiteral("Revocation may have been sent: ") + result->hash);
        } else {
            WalletSnackBar::success(this, QStringLiteral("Revocation sent: ") + result->hash);
        }
        for (const auto& [sentHash, message] : *followUps) {
            // Hashes are matched without regard to case; a failure that belongs to another
            // transaction is not reported here.
            if (sentHash.compare(result->hash, Qt::CaseInsensitive) != 0) continue;
            WalletSnackBar::warning(this, UserFacingError::fromText(message, UserFacingContext::generic));
        }
    } else {
        WalletSnackBar::error(this, UserFacingError::from(failure, UserFacingContext::revoke));
    }
    // With the key gone, sync() falls back to isRevokePending(): the row turns to "Revoke pending"
    // if the transaction is on record, or back to "Revoke" if nothing was sent.
    m_revoking.remove(key);
    sync();
    auto reloading = reloadReportingFailure();
    co_await std::move(reloading);
    if (!self) co_return;
    Q_EMIT revokeFinished(key);
}

// Answers false while the list's epoch is out of date, because the current chain's transactions
// say nothing about rows of another selection.
bool TokenApprovalManagerScreen::isRevokePending(const TokenApprovalModel& approval) const
{
    return m_wallet && m_wallet->selectionEpoch() == m_listEpoch &&
           corvane::isRevokePending(m_wallet->currentChain().chainId, m_wallet->address(), m_wallet->transactions(), approval);
}

QStringList TokenApprovalManagerScreen::scanBasis() const
{
    if (!m_wallet) return {};
    // Native rows are left out below, since a chain's own coin has no ERC20 allowance.
    QStringList basis = m_wallet->trackedTokenIds();
    for (const TokenModel& row : m_wallet->tokens())
        if (!row.isNative) basis.append(row.address.toLower());
    // A revoke recorded or settling changes what the allowances read: a pending one is kept
    // busy, a mined one reads 0 and leaves the list.
    for (const TransactionModel& record : m_wallet->transactions())
        if (record.transferType == QLatin1String("approve") && record.isPending && !record.isDropped)
            basis.append(QStringLiteral("pending:") + record.hash.toLower());
    // Sorting and removing duplicates makes two bases equal when they hold the same entries, in
    // whatever order the wallet lists them: B, A, A becomes A, B. A pending entry that drops out
    // on settling makes the lists differ, which starts a new scan.
    basis.sort();
    basis.removeDuplicates();
    return basis;
}

void TokenApprovalManagerScreen::onWalletChanged()
{
    // Before start() has made the use cases there is nothing to run; its own first load then reads
    // the wallet as it is by that time.
    if (!m_wallet || !m_loadApprovalsUseCase) return;
    if (m_loading) {
        // Looked at again when the running scan ends.
        if (m_wallet->selectionEpoch() != m_listEpoch || scanBasis() != m_scannedBasis) m_rescanWanted = true;
        return;
    }
    // The epoch is renewed only by an adopted scan, so after a failed one the next wallet signal
    // takes this branch again.
    if (m_wallet->selectionEpoch() != m_listEpoch) {
        // Another chain or account: the rows shown are not its approvals.
        m_approvals.clear();
        m_incomplete = false;
        sync();
        AppZone::spawn(reloadReportingFailure());
        return;
    }
    // Tokens tracked or loaded since the last scan (after start, unlock or a switch the rows
    // fill in later) may hold allowances the last scan could not see.
    if (scanBasis() != m_scannedBasis) {
        AppZone::spawn(reloadReportingFailure());
        return;
    }
    // A sent revoke settling changes how its row is drawn.
    sync();
}

// Draws the members without changing them, so it can follow any change of state. The keys must
// keep the order of m_approvals, because the list's callbacks use their index to read it.
void TokenApprovalManagerScreen::sync()
{
    QStringList keys;
    keys.reserve(m_approvals.size());
    for (const TokenApprovalModel& approval : m_approvals) keys.append(approvalKey(approval));
    m_list->setKeys(keys);
    m_progress->setVisible(m_loading);
    m_noticeCard->setVisible(m_incomplete);
    // Saying that there are no approvals needs a finished load, none still running and nothing
    // left unread. Before the first load ends m_loadCount is 0, so the claim stays hidden.
    m_empty->setVisible(!m_loading && !m_incomplete && m_approvals.isEmpty() && m_loadCount > 0);
}

} // namespace corvane
