// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace widgets {

// One step of the flashing of the program's taskbar button, through the window system's
// attention hint.
class TaskbarFlash {
public:
    virtual ~TaskbarFlash();
    // invert true: one flash step, asking for the user's attention; false: back to normal.
    virtual void flash(bool invert) = 0;
};

// Sets and clears the urgency hint of every top-level window of the program, which taskbars on
// X11 show as a button that asks for attention. Elsewhere it asks for attention through Qt and
// leaves the clearing to the window system.
class WindowAttentionFlash : public TaskbarFlash {
public:
    void flash(bool invert) override;
};

} // namespace widgets
