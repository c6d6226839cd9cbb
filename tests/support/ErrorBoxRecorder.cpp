// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ErrorBoxRecorder.h"

#include "platform/widgets/ErrorBox.h"

ErrorBoxRecorder::ErrorBoxRecorder() {
    widgets::setErrorBoxSink([this](const QString& caption, const QString& text) {
        captions << caption;
        texts << text;
    });
}

ErrorBoxRecorder::~ErrorBoxRecorder() {
    widgets::setErrorBoxSink({});
}
