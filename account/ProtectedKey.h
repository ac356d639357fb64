#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The API key as it is stored in the settings file: "enc1:" followed by base64 of a 96-bit nonce,
// the AES-256-GCM ciphertext of the key's UTF-8 bytes and the 128-bit tag, with "enc1:" as
// additional authenticated data. The 256-bit AES key is random and per user: the file
// "apikey-protection.key" (mode 0600) in the user's configuration folder, made on first use.
// A settings file copied to another user or machine therefore gives no key there.
//
// The key file is opened without blocking and without following a link, and is used only when it
// is a regular file of the user's own; a mode wider than 0600 is narrowed (and noted in notes,
// lines for the status log). Only a key file whose content is malformed (the wrong size) is set
// aside as "...damaged" and replaced; anything else wrong with it fails the operation and leaves
// it alone.

// The stored form of a key; the empty text for an empty key. Makes the per-user key file when it
// is missing or malformed. Throws std::runtime_error when the key file cannot be made ("Unable to
// write to <key file> (<reason>)") or used ("Unable to protect the API key: ..."); the message
// never holds the key.
QString ProtectKey(const QString& plainKey, QStringList* notes = nullptr);

// The length of the stored form of a key, without making it.
qsizetype StoredKeyLength(const QString& plainKey);

// The key back from its stored form. A value without the prefix is taken as a plain key (a file
// from before the protection). A protected value that cannot be turned back (tampered, made under
// another user's key, the key file missing, malformed or unusable) gives nothing, and problem
// says why (without the key). Never throws, never makes files.
std::optional<QString> UnprotectKey(const QString& stored, QString* problem = nullptr, QStringList* notes = nullptr);

// Where the per-user key file lives; the empty text (the default) means the user's configuration
// folder. Tests point it at a temporary folder.
void SetKeyFileDirectoryForTests(const QString& directory);
QString KeyFilePath();
