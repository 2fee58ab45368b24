#pragma once

#include "models/token_model.h"
#include "platform/clock_timer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class KeyedWidgetList;
class StyledLabel;

/// The last five tokens picked in the swap token selector, newest first, under
/// "swap.recent_tokens". Preferences are read and written on the UI thread in one step, so
/// a save never loses a concurrent one.
class SwapRecentTokensStore {
public:
    static constexpr const char* kKey = "swap.recent_tokens";
    static constexpr int kMaxEntries = 5;

    /// A non-native token with a non-blank address: the trimmed address in lower case;
    /// every other token "__native__".
    static QString tokenId(const TokenModel& token);
    /// Whether a stored text can be a token id (what `tokenId` gives, bounded in length).
    static bool isTokenId(const QString& text);
    /// The stored ids that are token ids, in order, without repeats; empty when none.
    static QStringList loadRecentTokenIds();
    /// Puts the token's id first, drops its older entries and keeps the first five.
    static void saveRecentToken(const TokenModel& token);
};

/// Searches tokens outside the offered list for a query.
using SwapTokenSearch = std::function<QCoro::Task<QList<TokenModel>>(QString query)>;

/// What the selector is opened with.
struct SwapTokenSelectorArgs {
    std::optional<qint64> chainId;
    QString title;
    QList<TokenModel> tokens;
    std::optional<TokenModel> selected;
    /// Runs after the sheet closed through "Can't find your token? Add by contract".
    std::function<void()> onAddByContract;
    /// None: typing only filters the offered list.
    SwapTokenSearch search;
};

namespace swap_selector {

/// The trimmed text in lower case.
QString normalizeQuery(const QString& text);
/// One token per token id (a later one wins with a larger balance, or with an icon where the
/// kept one has none), by USD value, largest first.
QList<TokenModel> localTokens(const QList<TokenModel>& offered);
/// Name, symbol or address in lower case contains `q` (already normalised).
bool matches(const TokenModel& token, const QString& q);
/// Local tokens matching `q` (all for an empty query).
QList<TokenModel> localMatches(const QList<TokenModel>& local, const QString& q);
/// The popular symbols shown as chips on a chain.
const QStringList& popularSymbols(std::optional<qint64> chainId);
/// The compact USD form: "$1.2M", "$3.4k", "$12".
QString formatCompactUsd(double value);

} // namespace swap_selector

/// The sheet itself; `showSwapTokenSelectorSheet` opens it.
class SwapTokenSelectorSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDebounce{250};
    static constexpr int kMaxQueryLength = 200;

    /// `picked` receives the token chosen, if any.
    SwapTokenSelectorSheet(SwapTokenSelectorArgs args, std::shared_ptr<std::optional<TokenModel>> picked,
                           QWidget* parent = nullptr);
    ~SwapTokenSelectorSheet() override;

    QLineEdit* searchEdit() const { return m_search; }
    bool isSearching() const { return m_searching; }
    const QList<TokenModel>& remoteResults() const { return m_remote; }
    /// The keys (token ids) of the rows shown: recent, local matches, remote matches.
    QStringList recentRowIds() const;
    QStringList localRowIds() const;
    QStringList remoteRowIds() const;
    QStringList chipIds() const;
    /// Picks the token as a tap on its row would.
    void selectToken(const TokenModel& token);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void scheduleRemoteSearch();
    QCoro::Task<void> runRemoteSearch(QString query, int generation);
    QCoro::Task<void> select(TokenModel token);
    void fillRows(KeyedWidgetList* list, const QList<TokenModel>& tokens, QList<TokenModel>& store);

    SwapTokenSelectorArgs m_args;
    std::shared_ptr<std::optional<TokenModel>> m_picked;
    QString m_selectedId;
    QList<TokenModel> m_local;
    QStringList m_recentIds;
    bool m_recentLoaded = false;
    QList<TokenModel> m_remote;
    bool m_searching = false;
    int m_generation = 0;
    bool m_selecting = false;
    ClockTimer m_debounce;
    QString m_pendingQuery;

    QLineEdit* m_search = nullptr;
    QWidget* m_popularSection = nullptr;
    QWidget* m_chips = nullptr;
    QList<QWidget*> m_chipWidgets;
    QList<TokenModel> m_chipTokens;
    QWidget* m_recentSection = nullptr;
    KeyedWidgetList* m_recentList = nullptr;
    QList<TokenModel> m_recentTokens;
    QWidget* m_progress = nullptr;
    KeyedWidgetList* m_localList = nullptr;
    QList<TokenModel> m_localShown;
    StyledLabel* m_discoveryLabel = nullptr;
    KeyedWidgetList* m_remoteList = nullptr;
    QList<TokenModel> m_remoteShown;
    QWidget* m_listArea = nullptr;
    QWidget* m_listScroll = nullptr;
    QWidget* m_empty = nullptr;
    StyledLabel* m_emptyText = nullptr;
};

/// Opens the selector as a bottom sheet at most 600 wide that may grow to the window's
/// height; the token picked, or none when dismissed or left to add a token by contract.
QCoro::Task<std::optional<TokenModel>> showSwapTokenSelectorSheet(QPointer<QWidget> context, SwapTokenSelectorArgs args);

} // namespace corvane
