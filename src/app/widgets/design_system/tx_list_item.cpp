/*
 * Turns a transaction record into one display word; the first matching test wins, so their order
 * sets the priority.
 */
#include "widgets/design_system/tx_list_item.h"

namespace corvane {

QString TxListItem::statusLabel(const TransactionModel& tx)
{
    if (tx.status == QLatin1String("replaced")) return QStringLiteral("Replaced");
    if (tx.status == QLatin1String("dropped") || tx.isDropped) return QStringLiteral("Dropped");
    if (tx.status == QLatin1String("failed")) return QStringLiteral("Failed");
    // Tested after the final outcomes, so a failed record still flagged as pending reads "Failed".
    if (tx.isPending) return QStringLiteral("Pending");
    // A block number alone is enough, even with an empty status.
    if (tx.status == QLatin1String("confirmed") || tx.blockNumber) return QStringLiteral("Confirmed");
    if (tx.status.isEmpty()) return QStringLiteral("Unknown");
    return capitalize(tx.status);
}

QString TxListItem::capitalize(const QString& text)
{
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

} // namespace corvane
