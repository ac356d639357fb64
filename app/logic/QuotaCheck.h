#pragma once

#include "RequestClient.h"
#include "WindowOps.h"

#include <QString>
#include <optional>

// The quota request of "Check quota" and the reading of its answer: the remaining quota of the
// key, or nothing when the key is invalid or the request or its reading failed. The request
// runs on a helper thread while the caller's window keeps pumping.
std::optional<int> RequestQuota(const QString& apiUrl, const QString& apiKey, WindowOps& ops,
                                const ClientOptions& options = {});

// The text "Check quota" shows for that result.
QString QuotaMessage(const std::optional<int>& quota);
