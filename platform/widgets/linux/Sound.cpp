// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <alsa/asoundlib.h>
#include <atomic>
#include <canberra.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

namespace widgets {

Sound::~Sound() = default;

namespace {

// A message sound lasts a second or two. Should a driver never report the end, the program must
// not hang for good: after this long the sound is cancelled and the caller goes on.
constexpr std::chrono::seconds kLongestSound{30};

Q_LOGGING_CATEGORY(soundLog, "quorrel.sound", QtWarningMsg)

// ALSA writes its own diagnostics straight to stderr: on a machine without a sound card that is
// about ten lines for every arriving message, although a missing card is an ordinary state here
// and the sound's failure is ignored anyway. They go to a debug log instead, which
// QT_LOGGING_RULES="quorrel.sound.debug=true" shows. The hook is ALSA's one process-wide error
// handler, shared with the library that libcanberra's ALSA driver loads; only ALSA's own messages
// pass through it, so every other error of the program still reaches stderr.
void alsaMessage(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    qCDebug(soundLog, "ALSA %s:%d (%s): %s%s%s", file, line, function, text, error ? ": " : "",
            error ? snd_strerror(error) : "");
}

// libcanberra reports the end of a sound on a thread of its own, which may still be running its
// last instructions when the context is destroyed, in a driver module that destroying unloads; it
// may also report one sound twice. So the program keeps one context for its whole life, and the
// reports are kept by sound id.
struct Context {
    ca_context* context = nullptr;
    std::atomic<uint32_t> nextId = 1;
    std::mutex mutex;
    // Sounds playing: sound id -> what runs on the main thread when it ends. A report that is no
    // longer here (given up after kLongestSound, or a second report) is dropped.
    std::map<uint32_t, std::function<void(int)>> reports;

    static void onFinished(ca_context*, uint32_t id, int error, void* userdata) {
        auto* self = static_cast<Context*>(userdata);
        std::function<void(int)> report;
        {
            const std::lock_guard lock(self->mutex);
            if (const auto it = self->reports.find(id); it != self->reports.end()) {
                report = std::move(it->second);
                self->reports.erase(it);
            }
        }
        if (report)
            report(error);
    }

    // Starts one sound described by a property (a file or a theme event) under the given id; its
    // end reaches onFinished.
    int playWithId(uint32_t id, const char* property, const QByteArray& value) {
        ca_proplist* properties = nullptr;
        if (ca_proplist_create(&properties) != CA_SUCCESS)
            return CA_ERROR_OOM;
        ca_proplist_sets(properties, property, value.constData());
        ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
        const int started = ca_context_play_full(context, id, properties, &Context::onFinished, this);
        ca_proplist_destroy(properties);
        return started;
    }

    // Starts one sound without waiting; report(result) runs on the main thread when it ends (a
    // second report of the same sound is dropped), or with CA_ERROR_CANCELED after kLongestSound.
    // False, and no report, when it could not be started.
    bool start(const char* property, const QByteArray& value, std::function<void(int)> report) {
        if (!context)
            return false;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        const uint32_t id = nextId.fetch_add(1);
        auto once = std::make_shared<std::atomic<bool>>(false);
        QPointer<QCoreApplication> target(app);
        auto toMainThread = [target, once, report](int result) {
            if (once->exchange(true) || !target)
                return;
            QMetaObject::invokeMethod(
                target, [report, result] { report(result); }, Qt::QueuedConnection);
        };
        {
            const std::lock_guard lock(mutex);
            reports[id] = toMainThread;
        }
        if (playWithId(id, property, value) != CA_SUCCESS) {
            const std::lock_guard lock(mutex);
            reports.erase(id);
            return false;
        }
        // A driver that never reports the end must not keep the next sounds from playing.
        QTimer::singleShot(kLongestSound, app, [this, id, toMainThread] {
            bool pending = false;
            {
                const std::lock_guard lock(mutex);
                pending = reports.erase(id) > 0;
            }
            if (!pending)
                return;
            ca_context_cancel(context, id);
            toMainThread(CA_ERROR_CANCELED);
        });
        return true;
    }
};

Context& sharedContext() {
    static Context* shared = [] {
        snd_lib_error_set_handler(&alsaMessage);
        auto* c = new Context; // never destroyed, see above
        if (ca_context_create(&c->context) != CA_SUCCESS)
            c->context = nullptr;
        else
            ca_context_change_props(c->context, CA_PROP_APPLICATION_NAME, "Quorrel", nullptr);
        return c;
    }();
    return *shared;
}

} // namespace

void CanberraSound::play(const QString& fileName, std::function<void()> ended) {
    const QFileInfo file(QDir::current(), fileName);
    Context& context = sharedContext();
    auto fallback = [&context, ended] {
        if (!context.start(CA_PROP_EVENT_ID, "message", [ended](int) { ended(); }))
            QTimer::singleShot(0, QCoreApplication::instance(), ended);
    };
    const bool started =
        file.isFile() && context.start(CA_PROP_MEDIA_FILENAME, QFile::encodeName(file.absoluteFilePath()),
                                       [fallback, ended](int result) {
                                           if (result == CA_SUCCESS || result == CA_ERROR_CANCELED)
                                               ended();
                                           else
                                               fallback();
                                       });
    if (!started)
        fallback();
}

} // namespace widgets
