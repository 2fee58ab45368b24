#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// Hiding tokens from the asset list.
class TokenRepository {
public:
    virtual ~TokenRepository() = default;

    virtual QCoro::Task<void> hideToken(QString tokenId) = 0;
    virtual QCoro::Task<void> unhideToken(QString tokenId) = 0;
};

} // namespace corvane
