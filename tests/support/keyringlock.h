// Locks the login collection of the session's gnome-keyring and unlocks it again with the keyring's
// password, with no prompt, so that a test can start the program on a locked keyring. The shared
// keyring is unlocked again when the lock goes, whatever path the test took.
#pragma once

#include <QString>

class KeyringLock
{
public:
    KeyringLock() = default;
    ~KeyringLock();
    KeyringLock(const KeyringLock &) = delete;
    KeyringLock &operator=(const KeyringLock &) = delete;

    // Each returns what went wrong, or an empty text.
    QString lock();
    QString unlock();

private:
    bool mayBeLocked = false;
};
