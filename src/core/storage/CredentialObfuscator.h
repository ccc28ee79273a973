#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Turns the deployment's default cloud account from its obfuscated form into
// clear text in memory. The key table and its constants come from the
// deployment file; nothing secret is built into the program.
struct ObfuscationKey
{
    QList<int> table;   // 16 small integers
    int multiplier = 0;
    int increment = 0;
    bool isValid() const { return table.size() == 16; }
};

class CredentialObfuscator
{
public:
    // Empty text when the key is invalid or the input is not Base64/UTF-8.
    static QString deobfuscate(const QString &text, const ObfuscationKey &key);
    // The inverse, for whoever prepares a deployment.
    static QString obfuscate(const QString &text, const ObfuscationKey &key);

private:
    static QByteArray keyBytes(const ObfuscationKey &key);
    static QByteArray apply(const QByteArray &input, const QByteArray &key);
};
