// glib's headers use "signals" as a name, which Qt's keywords turn into a macro: libsecret first.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "keyringlock.h"

#include <QByteArray>

namespace {

// The D-Bus name and object path of the secret service, and the object path of the collection that
// lock() locks and unlock() opens again.
const char serviceName[] = "org.freedesktop.secrets";
const char servicePath[] = "/org/freedesktop/secrets";
const char collectionPath[] = "/org/freedesktop/secrets/collection/login";
// Each blocking D-Bus call below waits at most this long; a call that runs out of time returns no
// result, and its error text is reported.
const int callTimeoutMs = 20000;

// Builds "what: message", with a fixed text when there is no GError or it carries no message, so
// that a failure never yields the empty text callers take for success.
QString errorText(const char *what, const GError *error)
{
    return QString::fromLatin1(what) + QStringLiteral(": ")
        + (error && error->message ? QString::fromUtf8(error->message)
                                   : QStringLiteral("no reason given"));
}

// The same connection and session as the program's own calls in this process: a secret is
// encoded for one session, which belongs to one connection.
SecretService *openService(QString *reason)
{
    g_autoptr(GError) error = nullptr;
    // Opens a session along with the service; on failure the service is null, reason is filled in,
    // and g_autoptr frees the error either way.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        *reason = errorText("No secret service", error);
    return service;
}

} // namespace

KeyringLock::~KeyringLock()
{
    // Unlocks only if a lock() may have taken effect, so that a lock that was never attempted
    // leaves the keyring alone.
    if (mayBeLocked) {
        const QString failure = unlock();
        if (!failure.isEmpty())
            qCritical("The keyring stays locked, later tests will fail: %s", qPrintable(failure));
    }
}

QString KeyringLock::lock()
{
    QString reason;
    g_autoptr(SecretService) service = openService(&reason);
    if (!service)
        return reason;
    // Set before the call rather than after it, so that the destructor still tries to unlock when
    // the call fails or times out after it was sent.
    mayBeLocked = true;
    const gchar *paths[] = { collectionPath, nullptr };
    g_autoptr(GError) error = nullptr;
    // Calls Lock on the service's own connection; the reply type (aoo) holds the paths that were
    // locked and a prompt path.
    g_autoptr(GVariant) result = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(&service->parent), serviceName, servicePath,
        "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
        G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (!result)
        return errorText("Lock", error);
    const gchar *prompt = nullptr;
    // Child 1 is the prompt path; "&o" borrows the string from result, which stays alive until the
    // function returns.
    g_variant_get_child(result, 1, "&o", &prompt);
    // "/" means no prompt is needed and the lock is done; any other path means the service wants a
    // prompt, which is reported as a failure instead of being answered.
    if (qstrcmp(prompt, "/") != 0)
        return QStringLiteral("Lock asks for a prompt");
    return QString();
}

QString KeyringLock::unlock()
{
    QString reason;
    g_autoptr(SecretService) service = openService(&reason);
    if (!service)
        return reason;
    const QByteArray password
        = qEnvironmentVariable("KESTOV_KEYRING_PASSWORD", QStringLiteral("kestov-test")).toUtf8();
    // The password comes from the environment, with a fixed default; the value is released right
    // after encoding, before the null check, so the failure path does not hold it.
    SecretValue *value = secret_value_new(password.constData(), password.size(), "text/plain");
    // Encoding needs the session opened in openService, because the secret is encoded for that
    // session.
    GVariant *secret = secret_service_encode_dbus_secret(service, value);
    secret_value_unref(value);
    if (!secret)
        return QStringLiteral("The password cannot be encoded for the session");
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) result = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(&service->parent), serviceName, servicePath,
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", collectionPath, secret), nullptr, G_DBUS_CALL_FLAGS_NONE,
        callTimeoutMs, nullptr, &error);
    if (!result)
        return errorText("UnlockWithMasterPassword", error);
    // Cleared only after a successful reply, so that the destructor tries again when this unlock
    // failed.
    mayBeLocked = false;
    return QString();
}
