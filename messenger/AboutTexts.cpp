// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/AboutTexts.h"

#include <QStringList>

namespace {
const QString LineBreak = QStringLiteral("\r\n");
}

QString aboutProgramText() {
    return QStringList{QStringLiteral("Программа Quorrel предназначена"),
                       QStringLiteral("для отправки коротких сообщений"), QStringLiteral("в любых сетях.")}
        .join(LineBreak);
}

QString aboutAuthorText(const QString& contactEmail) {
    return QStringList{QStringLiteral("Автор:Kolvane"), QStringLiteral("По всем интересующим вопросам"),
                       QStringLiteral("прошу писать mail-to: ") + contactEmail}
        .join(LineBreak);
}
