// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "messenger/Unit1.h"
#include "tests/support/FakeMessengerServices.h"

#include <QTest>
#include <memory>

// A new messenger window on fresh fakes, listening on any free port, shown and exposed: the start
// of each test of the window. False when the window was not exposed.
inline bool showNewForm1(FakeMessengerServices& fakes, std::unique_ptr<TForm1>& form) {
    fakes = FakeMessengerServices();
    form = std::make_unique<TForm1>(fakes.forPort(0));
    form->show();
    return QTest::qWaitForWindowExposed(form.get());
}
