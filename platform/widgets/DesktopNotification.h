// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace widgets {

// Who a notification comes from: the program's name, its icon's name in the icon theme and its
// desktop entry's name (without ".desktop").
struct NotificationSource {
    QString appName;
    QString iconName;
    QString desktopEntry;
};

// The program's one notification on the desktop's notification service. Showing it again
// replaces the shown one in place instead of stacking another. Every call to the service is
// asynchronous: a service that is missing, refuses or never answers costs the window nothing and
// shows no error; the notification then simply does not appear.
class DesktopNotification : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotification(NotificationSource source, QObject* parent = nullptr);
    ~DesktopNotification() override;

    // Plain text: whatever it holds is shown as text, never read as markup by the service.
    // Replaces the notification shown, if there is one.
    void show(const QString& summary, const QString& body);
    // Takes the shown notification away (a show still waiting to go out is dropped).
    void withdraw();

    // Whether the service holds a notification of ours that it has not reported closed.
    bool isShown() const { return m_id != 0; }

signals:
    // The user activated the notification (its default action, usually a click on it).
    void activated();
    // The notification went away: expired, dismissed, withdrawn or refused by the service.
    void closed();

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Bus;
    enum class Markup { Unknown, Interpreted, Plain };

    void sendNext();
    void askCapabilities();
    void notify(const QString& summary, const QString& body);
    void finished(uint id, bool ok);

    NotificationSource m_source;
    std::unique_ptr<Bus> m_bus;
    uint m_id = 0;               // the shown notification's id from the service; 0: none
    bool m_callPending = false;  // one call to the service at a time, so that replacements keep order
    bool m_hasNext = false;      // a show that waits for the call before it
    bool m_withdrawNext = false; // a withdraw that waits for the call before it
    QString m_nextSummary;
    QString m_nextBody;
    Markup m_markup = Markup::Unknown;
};

// Text made safe for a notification service: characters that a bus string cannot carry (NUL and
// lone surrogates) become U+FFFD, and when the service reads markup, "&", "<", ">" and quotes
// become their entities, so that text reads as itself.
QString notificationText(const QString& text, bool markupInterpreted);

} // namespace widgets
