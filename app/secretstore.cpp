// glib's headers use "signals" as a name, which Qt's keywords turn into a macro: libsecret first.
#include <libsecret/secret.h>

#include "secretstore.h"

#include <QByteArray>

namespace {

const char applicationName[] = "KESTOV Internet";
const char fieldName[] = "password";
const char itemLabel[] = "KESTOV Internet password";

// The schema name is matched too, so items of other programs are never read or replaced.
const SecretSchema *passwordSchema()
{
    static SecretSchema *const schema = secret_schema_new(
        "org.kestov.Internet.Password", SECRET_SCHEMA_NONE, "application",
        SECRET_SCHEMA_ATTRIBUTE_STRING, "field", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return schema;
}

GHashTable *passwordAttributes()
{
    return secret_attributes_build(passwordSchema(), "application", applicationName, "field",
                                   fieldName, nullptr);
}

// libsecret may report a failure (no service, a false result) without setting the error.
QString errorText(const GError *error)
{
    if (!error || !error->message || !*error->message)
        return QStringLiteral("The secret store gave no reason");
    return QString::fromUtf8(error->message);
}

// The provider on the session bus, or null with the reason.
SecretService *openService(QString *reason)
{
    g_autoptr(GError) error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        *reason = errorText(error);
    return service;
}

} // namespace

SecretStore::LookupResult SecretStore::lookup()
{
    LookupResult result;
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = openService(&result.errorText);
    if (!service)
        return result;

    // The search reports a locked item as found but still locked (the unlock prompt was
    // dismissed or could not show); the simple password call would call that "not found".
    g_autoptr(GHashTable) attributes = passwordAttributes();
    const auto flags
        = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList *items
        = secret_service_search_sync(service, passwordSchema(), attributes, flags, nullptr, &error);
    if (error) {
        g_list_free_full(items, g_object_unref);
        result.errorText = errorText(error);
        return result;
    }
    if (!items) {
        result.status = Status::NotFound;
        return result;
    }

    auto *item = static_cast<SecretItem *>(items->data);
    const bool locked = secret_item_get_locked(item);
    SecretValue *value = locked ? nullptr : secret_item_get_secret(item);
    g_list_free_full(items, g_object_unref);
    if (!value) {
        result.errorText = locked ? QStringLiteral("The keyring holding the password is locked")
                                  : QStringLiteral("The secret store sent no password");
        return result;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    result.password = QString::fromUtf8(bytes, static_cast<int>(length));
    result.status = Status::Found;
    secret_value_unref(value);
    return result;
}

SecretStore::StoreResult SecretStore::store(const QString &password)
{
    StoreResult result;
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = openService(&result.errorText);
    if (!service)
        return result;

    // The length is passed on, so a password is never cut short at a zero character.
    const QByteArray bytes = password.toUtf8();
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    g_autoptr(GHashTable) attributes = passwordAttributes();
    result.stored
        = secret_service_store_sync(service, passwordSchema(), attributes,
                                    SECRET_COLLECTION_DEFAULT, itemLabel, value, nullptr, &error);
    secret_value_unref(value);
    if (!result.stored)
        result.errorText = errorText(error);
    return result;
}
