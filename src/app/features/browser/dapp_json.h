#pragma once

#include "utils/dapp_json.h"

namespace corvane::browser {

using DappJson = corvane::DappJson;

} // namespace corvane::browser
