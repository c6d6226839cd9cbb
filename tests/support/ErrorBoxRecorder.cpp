// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorBoxRecorder.h"

#include "ErrorBox.h"

ErrorBoxRecorder::ErrorBoxRecorder() {
    platform::setErrorBoxSink([this](const QString& caption, const QString& text) {
        captions << caption;
        texts << text;
    });
}

ErrorBoxRecorder::~ErrorBoxRecorder() {
    platform::setErrorBoxSink({});
}
