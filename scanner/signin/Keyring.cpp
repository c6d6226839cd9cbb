// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/signin/Keyring.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <string.h>
#include <thread>

// Qt's keyword macros collide with names in GLib's headers.
#undef signals
#include <libsecret/secret.h>

namespace scanner {

namespace {

constexpr char kProtocol[] = "smb";
constexpr char kServiceName[] = "org.freedesktop.secrets";

// libsecret's calls are made one at a time: its shared service object is not meant to be driven
// from many threads at once, and the keyring answers in milliseconds.
std::mutex& keyringMutex() {
    static std::mutex mutex;
    return mutex;
}

// Cancels whatever is given its cancellable once the patience has passed, so that a service that
// takes the call and never answers costs no more than that.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds patience)
        : m_cancellable(g_cancellable_new())
        , m_watch([this, patience] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, patience, [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        }) {}
    ~Deadline() {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_watch.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* const m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch;
};

template <typename T> struct GObjectRef {
    T* object = nullptr;
    ~GObjectRef() {
        if (object)
            g_object_unref(object);
    }
};

void dropError(GError*& error) {
    if (error)
        g_error_free(error);
    error = nullptr;
}

// Whether the session bus has the service running now. The service is not started for us: a
// session without it gives nothing, at once.
bool serviceRunning(std::chrono::milliseconds patience) {
    // Without a session bus to connect to, GLib would launch one for the display: nothing is started.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"))))
        return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        dropError(error);
        return false;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, int(patience.count()), nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        dropError(error);
        return false;
    }
    gboolean running = FALSE;
    g_variant_get(reply, "(b)", &running);
    g_variant_unref(reply);
    return running;
}

// The running service, or nullptr; with the keyring mutex held.
SecretService* runningService(const Deadline& deadline, std::chrono::milliseconds patience) {
    if (!serviceRunning(patience))
        return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
    dropError(error);
    return service;
}

QString attribute(GHashTable* attributes, const char* name) {
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return value ? QString::fromUtf8(value) : QString();
}

// Saved for the SMB service the scanner lists: no port, or one of SMB's own.
bool smbPort(const QString& port) {
    return port.isEmpty() || port == QLatin1String("0") || port == QLatin1String("445") || port == QLatin1String("139");
}

// Items of the search, unlocked ones only; the caller frees the list with g_list_free_full.
GList* searchItems(SecretService* service, GHashTable* attributes, SecretSearchFlags flags, const Deadline& deadline) {
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, SECRET_SCHEMA_COMPAT_NETWORK, attributes, flags,
                                              deadline.cancellable(), &error);
    dropError(error);
    return items;
}

GHashTable* newAttributes() {
    return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
}

void putAttribute(GHashTable* attributes, const char* name, const QString& value) {
    g_hash_table_insert(attributes, g_strdup(name), g_strdup(value.toUtf8().constData()));
}

} // namespace

Keyring::Keyring(std::chrono::milliseconds patience)
    : m_patience(patience) {}

QList<SavedAccount> Keyring::savedAccounts() const {
    const std::lock_guard lock(keyringMutex());
    const Deadline deadline(m_patience);
    GObjectRef<SecretService> service{runningService(deadline, m_patience)};
    if (!service.object)
        return {};
    GHashTable* wanted = newAttributes();
    putAttribute(wanted, "protocol", QString::fromLatin1(kProtocol));
    GList* items = searchItems(service.object, wanted, SECRET_SEARCH_ALL, deadline);
    g_hash_table_unref(wanted);

    QList<SavedAccount> accounts;
    for (GList* at = items; at; at = at->next) {
        auto* item = SECRET_ITEM(at->data);
        if (secret_item_get_locked(item))
            continue;
        GHashTable* attributes = secret_item_get_attributes(item);
        SavedAccount account{attribute(attributes, "server"), attribute(attributes, "user"),
                             attribute(attributes, "domain"), secret_item_get_modified(item)};
        const bool usable = !account.server.isEmpty() && smbPort(attribute(attributes, "port"));
        g_hash_table_unref(attributes);
        if (usable)
            accounts.append(std::move(account));
    }
    g_list_free_full(items, g_object_unref);
    return accounts;
}

std::optional<sharelister::Secret> Keyring::password(const SavedAccount& account) const {
    const std::lock_guard lock(keyringMutex());
    const Deadline deadline(m_patience);
    GObjectRef<SecretService> service{runningService(deadline, m_patience)};
    if (!service.object)
        return std::nullopt;
    // The account's own attributes as saved; an attribute it was saved without stays unasked.
    GHashTable* wanted = newAttributes();
    putAttribute(wanted, "protocol", QString::fromLatin1(kProtocol));
    putAttribute(wanted, "server", account.server);
    if (!account.user.isEmpty())
        putAttribute(wanted, "user", account.user);
    if (!account.domain.isEmpty())
        putAttribute(wanted, "domain", account.domain);
    GList* items = searchItems(service.object, wanted,
                               SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), deadline);
    g_hash_table_unref(wanted);

    std::optional<sharelister::Secret> found;
    for (GList* at = items; at && !found; at = at->next) {
        auto* item = SECRET_ITEM(at->data);
        if (secret_item_get_locked(item))
            continue;
        GHashTable* attributes = secret_item_get_attributes(item);
        const bool same =
            attribute(attributes, "user") == account.user && attribute(attributes, "domain") == account.domain;
        g_hash_table_unref(attributes);
        if (!same)
            continue;
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            if (bytes && length > 0)
                found.emplace(std::string_view(bytes, length));
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

bool Keyring::save(const QString& server, const QString& user, const QString& domain,
                   const sharelister::Secret& password) const {
    if (server.isEmpty() || password.empty())
        return false;
    const std::lock_guard lock(keyringMutex());
    const Deadline deadline(m_patience);
    GObjectRef<SecretService> service{runningService(deadline, m_patience)};
    if (!service.object)
        return false;
    // Saving into a locked keyring, or one not created yet, would ask the user: neither is done.
    GError* error = nullptr;
    GObjectRef<SecretCollection> collection{secret_collection_for_alias_sync(
        service.object, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error)};
    dropError(error);
    if (!collection.object || secret_collection_get_locked(collection.object))
        return false;

    GHashTable* attributes = newAttributes();
    putAttribute(attributes, "protocol", QString::fromLatin1(kProtocol));
    putAttribute(attributes, "server", server);
    if (!user.isEmpty())
        putAttribute(attributes, "user", user);
    if (!domain.isEmpty())
        putAttribute(attributes, "domain", domain);
    // The file manager's label: the user, escaped as in a URL, "@" and the server.
    const QString label =
        user.isEmpty() ? server
                       : QString::fromLatin1(QUrl::toPercentEncoding(user, "!$&'()*+,;=")) + QLatin1Char('@') + server;
    SecretValue* value = secret_value_new(password.view().data(), gssize(password.size()), "text/plain");
    const gboolean saved =
        secret_service_store_sync(service.object, SECRET_SCHEMA_COMPAT_NETWORK, attributes, SECRET_COLLECTION_DEFAULT,
                                  label.toUtf8().constData(), value, deadline.cancellable(), &error);
    dropError(error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    return saved;
}

SavedSignIns::SavedSignIns(std::shared_ptr<const Keyring> keyring)
    : m_keyring(std::move(keyring)) {}

std::optional<sharelister::SignIn> SavedSignIns::signInFor(const QString& server) {
    if (!m_keyring || server.isEmpty())
        return std::nullopt;
    std::call_once(m_searched, [this] { m_accounts = m_keyring->savedAccounts(); });
    const SavedAccount* newest = nullptr;
    for (const SavedAccount& account : m_accounts) {
        if (account.server.compare(server, Qt::CaseInsensitive) == 0 &&
            (!newest || account.modified > newest->modified))
            newest = &account;
    }
    if (!newest)
        return std::nullopt;
    std::optional<sharelister::Secret> password = m_keyring->password(*newest);
    if (!password)
        return std::nullopt;
    sharelister::SignIn signIn;
    signIn.kind = sharelister::LogonKind::Password;
    signIn.user = newest->user;
    signIn.domain = newest->domain;
    signIn.password = std::move(*password);
    return signIn;
}

} // namespace scanner
