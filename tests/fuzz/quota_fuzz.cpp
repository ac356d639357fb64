// Splitting any answer body into items and reading the quota and integers from it.
#include "FuzzText.h"
#include "IntegerText.h"
#include "QuotaText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString body = FuzzText(data, size);

    const QStringList items = SplitItems(body, u':', u'"');
    if (items.size() > body.size() + 1)
        std::abort();
    const std::optional<int> quota = ReadQuota(body);
    if (quota.has_value() != (items.size() >= 2))
        std::abort();

    // A number that reads as an integer reads back the same from its decimal form.
    if (const std::optional<int> value = TryReadInteger(body)) {
        if (TryReadInteger(QString::number(*value)) != value)
            std::abort();
    }
    return 0;
}
