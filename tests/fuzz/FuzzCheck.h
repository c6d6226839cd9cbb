// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A broken rule in a fuzz target: says which and why, then aborts, so that libFuzzer keeps the
// input that broke it.

#include <QString>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

namespace fuzz {
// Text as printable ASCII: anything else as \u followed by its four hex digits.
inline QString escaped(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
    }
    return out;
}

[[noreturn]] inline void fail(const char* condition, const QString& detail, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken rule: %s\n  %s\n", file, line, condition, qUtf8Printable(detail));
    std::abort();
}
} // namespace fuzz

#define FUZZ_CHECK(condition, message)                                                                                 \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            QString fuzzDetail_;                                                                                       \
            QTextStream(&fuzzDetail_) << message;                                                                      \
            fuzz::fail(#condition, fuzzDetail_, __FILE__, __LINE__);                                                   \
        }                                                                                                              \
    } while (0)
