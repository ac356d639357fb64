#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The fuzzer's bytes read as UTF-16 code units, so that every unit (NUL, lone surrogates, ...) can occur.
inline QString FuzzText(const uint8_t* data, size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(data[2 * i] | (data[2 * i + 1] << 8)));
    return text;
}
