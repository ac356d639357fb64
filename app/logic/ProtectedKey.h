#pragma once

#include <QString>

// The API key as it is stored in the settings file: "enc1:" followed by base64 of a 96-bit nonce,
// the AES-256-GCM ciphertext of the key's UTF-8 bytes and the 128-bit tag, with "enc1:" as
// additional authenticated data. The 256-bit AES key is random and per user: the file
// "apikey-protection.key" (mode 0600) in the user's configuration folder, made on first use.
// A settings file copied to another user or machine therefore gives no key there.

// The stored form of a key; the empty text for an empty key. Makes the per-user key file when it
// is missing, and replaces one that is damaged (keeping it beside as "...damaged"). Throws
// std::runtime_error when the key file cannot be made or read; the message never holds the key.
QString ProtectKey(const QString& plainKey);

// The key back from its stored form. A value without the prefix is taken as a plain key (a file
// from before the protection); a protected value that cannot be turned back (tampered, made under
// another user's key, no key file) gives the empty text. Never throws, never makes files.
QString UnprotectKey(const QString& stored);

// Where the per-user key file lives; the empty text (the default) means the user's configuration
// folder. Tests point it at a temporary folder.
void SetKeyFileDirectoryForTests(const QString& directory);
QString KeyFilePath();
