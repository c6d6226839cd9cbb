#pragma once

namespace platform {

// One step of the flashing of the program's taskbar button, through the window system's
// attention hint.
class TaskbarFlash {
public:
    virtual ~TaskbarFlash();
    // invert true: one flash step, asking for the user's attention; false: back to normal.
    virtual void flash(bool invert) = 0;
};

// Asks for attention on behalf of every top-level window of the application (on X11 the
// demands-attention state that the taskbar shows) and clears that request again.
class WindowAttentionFlash : public TaskbarFlash {
public:
    void flash(bool invert) override;
};

} // namespace platform
