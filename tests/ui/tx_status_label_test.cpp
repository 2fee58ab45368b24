/*
 * Checks the label that TxListItem derives from a transaction's status text, flags and block
 * number, using rows that satisfy several rules at once to pin which rule wins.
 */
#include "widgets/design_system/tx_list_item.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct StatusCase {
    const char* status;
    bool isPending;
    bool isDropped;
    std::optional<qint64> blockNumber;
    const char* label;
};

TEST(TxStatusLabel, FirstMatchWins)
{
    // The dropped flag beats "failed", "failed" beats the pending flag, and that flag beats
    // "confirmed". A block number turns "pending" into "Confirmed", and block 0 counts as one.
    // Matching is case-sensitive, so "FAILED" passes through unchanged.
    const StatusCase cases[] = {
        {"replaced", true, false, std::nullopt, "Replaced"},
        {"failed", false, true, std::nullopt, "Dropped"},
        {"dropped", false, false, 12, "Dropped"},
        {"failed", true, false, 12, "Failed"},
        {"confirmed", true, false, std::nullopt, "Pending"},
        {"pending", false, false, 12, "Confirmed"},
        {"pending", false, false, std::nullopt, "Pending"},
        {"confirmed", false, false, std::nullopt, "Confirmed"},
        {"success", false, false, std::nullopt, "Success"},
        {"FAILED", false, false, std::nullopt, "FAILED"},
        {"Replaced", false, false, std::nullopt, "Replaced"},
        {"", false, false, std::nullopt, "Unknown"},
        {"", false, false, 0, "Confirmed"},
    };
    for (const auto& c : cases) {
        TransactionModel tx;
        tx.status = QString::fromLatin1(c.status);
        tx.isPending = c.isPending;
        tx.isDropped = c.isDropped;
        tx.blockNumber = c.blockNumber;
        EXPECT_EQ(TxListItem::statusLabel(tx), QString::fromLatin1(c.label)) << c.status;
    }
}

} // namespace
