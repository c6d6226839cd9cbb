#include "Sound.h"

#include <QDir>
#include <QFileInfo>
#include <canberra.h>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

Sound::~Sound() = default;

namespace {

// libcanberra reports the end of a sound on a thread of its own. The state is shared with that
// thread, so a wait that gave up cannot leave the callback writing into freed memory.
struct Finish {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int error = CA_SUCCESS;
};

void onFinished(ca_context*, uint32_t, int error, void* userdata) {
    auto* handle = static_cast<std::shared_ptr<Finish>*>(userdata);
    {
        const std::lock_guard lock((*handle)->mutex);
        (*handle)->done = true;
        (*handle)->error = error;
    }
    (*handle)->ended.notify_all();
    delete handle;
}

// A message sound lasts a second or two. Should a driver never report the end, the program must
// not hang for good: after this long the sound is cancelled and the caller goes on.
constexpr std::chrono::seconds longestSound{30};

} // namespace

struct CanberraSound::Context {
    ca_context* context = nullptr;
    uint32_t nextId = 1;

    // Plays one sound described by a property (a file or a theme event) to its end; false when
    // it could not be played.
    bool playToEnd(const char* property, const QByteArray& value) {
        if (!context)
            return false;
        ca_proplist* properties = nullptr;
        if (ca_proplist_create(&properties) != CA_SUCCESS)
            return false;
        ca_proplist_sets(properties, property, value.constData());
        ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");

        const uint32_t id = nextId++;
        auto finish = std::make_shared<Finish>();
        auto* handle = new std::shared_ptr<Finish>(finish);
        const int started = ca_context_play_full(context, id, properties, onFinished, handle);
        ca_proplist_destroy(properties);
        if (started != CA_SUCCESS) {
            delete handle; // the callback is never called for a sound that did not start
            return false;
        }
        std::unique_lock lock(finish->mutex);
        if (!finish->ended.wait_for(lock, longestSound, [&] { return finish->done; })) {
            lock.unlock();
            ca_context_cancel(context, id);
            return true;
        }
        return finish->error == CA_SUCCESS;
    }
};

CanberraSound::CanberraSound()
    : m_context(std::make_unique<Context>()) {
    if (ca_context_create(&m_context->context) != CA_SUCCESS) {
        m_context->context = nullptr;
        return;
    }
    ca_context_change_props(m_context->context, CA_PROP_APPLICATION_NAME, "Quorrel", nullptr);
}

CanberraSound::~CanberraSound() {
    if (m_context->context)
        ca_context_destroy(m_context->context);
}

void CanberraSound::playSync(const QString& fileName) {
    const QFileInfo file(QDir::current(), fileName);
    if (file.isFile() && m_context->playToEnd(CA_PROP_MEDIA_FILENAME, QFile::encodeName(file.absoluteFilePath())))
        return;
    m_context->playToEnd(CA_PROP_EVENT_ID, "message");
}

} // namespace platform
