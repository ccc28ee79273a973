/*
 * Converts stored credential text to and from a reversible encoded form using a key from the
 * deployment file. keyBytes expands the key's table, multiplier and increment into 16 bytes. apply
 * XORs each byte with the key byte at its position modulo 16 and with the low byte of its
 * position, and the public pair wraps it with UTF-8 and Base64.
 */
#include "storage/CredentialObfuscator.h"

#include <QStringDecoder>

QByteArray CredentialObfuscator::keyBytes(const ObfuscationKey &key)
{
    QByteArray bytes(16, '\0');
    // Unsigned: the deployment file may carry any 32-bit "multiplier" and
    // "increment", and wrap-around keeps the low 8 bits, the only ones used,
    // exactly what every existing deployment has always produced.
    for (int i = 0; i < 16; ++i) {
        const quint32 mixed = static_cast<quint32>(i) * static_cast<quint32>(key.multiplier)
            + static_cast<quint32>(key.increment);
        bytes[i] = static_cast<char>((static_cast<quint32>(key.table.at(i)) ^ mixed) & 0xFFu);
    }
    return bytes;
}

QByteArray CredentialObfuscator::apply(const QByteArray &input, const QByteArray &key)
{
    // XOR with the same bytes twice restores the input, so one function serves both directions.
    QByteArray out(input.size(), '\0');
    for (qsizetype i = 0; i < input.size(); ++i)
        out[i] = static_cast<char>(static_cast<quint8>(input.at(i)) ^ static_cast<quint8>(key.at(i % 16))
                                   ^ static_cast<quint8>(i & 0xFF));
    return out;
}

QString CredentialObfuscator::deobfuscate(const QString &text, const ObfuscationKey &key)
{
    // An invalid key, empty text, bad Base64 or output that is not valid UTF-8 all give an empty
    // string.
    if (!key.isValid() || text.isEmpty())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString clear = utf8.decode(apply(*decoded, keyBytes(key)));
    if (utf8.hasError())
        return {};
    return clear;
}

QString CredentialObfuscator::obfuscate(const QString &text, const ObfuscationKey &key)
{
    if (!key.isValid())
        return {};
    return QString::fromLatin1(apply(text.toUtf8(), keyBytes(key)).toBase64());
}
