// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/AboutTexts.h"

#include <QStringList>

namespace messenger {

namespace {
const QString kLineBreak = QStringLiteral("\r\n");
}

QString aboutProgramText() {
    return QStringList{QStringLiteral("Программа Quorrel предназначена"),
                       QStringLiteral("для отправки коротких сообщений"), QStringLiteral("в любых сетях.")}
        .join(kLineBreak);
}

QString aboutAuthorText(const QString& contactEmail) {
    return QStringList{QStringLiteral("Автор:Kolvane"), QStringLiteral("По всем интересующим вопросам"),
                       QStringLiteral("прошу писать mail-to: ") + contactEmail}
        .join(kLineBreak);
}

} // namespace messenger
