// The web-site password, kept in the desktop's secret store (a Secret Service provider).
#pragma once

#include <QString>

class SecretStore
{
public:
    enum class Status { Found, NotFound, Failed };

    struct LookupResult
    {
        Status status = Status::Failed;
        QString password; // set when Found; may be empty
        QString errorText; // set when Failed, for a diagnostic line
    };

    struct StoreResult
    {
        bool stored = false;
        QString errorText; // set when not stored
    };

    // Both calls block until the provider answers. Without a provider on the bus they fail at
    // once; a locked keyring may make the desktop ask the operator to unlock it first.
    static LookupResult lookup();
    // Replaces the password stored before, also with an empty one.
    static StoreResult store(const QString &password);
};
