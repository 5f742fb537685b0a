// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/local_path.h"

#include <QUrl>

#include "words/text_escape.h"

namespace
{
// Carries path bytes through QString and back without loss. PathFromLocal decodes runs of valid
// UTF-8 and turns each byte left over into one code unit; PathToLocal finds those units again with
// IsEscapedByte and encodes the text between them. ShownPath and PathFromFileUrl rest on the same
// mapping, so a change to it has to be made in both directions at once.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;
constexpr QChar kReplacement(0xFFFD);

// A low surrogate that ends a pair is part of a character, never an escaped byte.
bool IsEscapedByte(const QString& strText, qsizetype i)
{
    const char16_t c = strText.at(i).unicode();
    return c >= kEscapeFirst && c <= kEscapeLast &&
           (i == 0 || !strText.at(i - 1).isHighSurrogate());
}
} // namespace

QString PathFromLocal(const QByteArray& path)
{
    QString strPath;
    strPath.reserve(path.size());
    const auto* pBytes = reinterpret_cast<const unsigned char*>(path.constData());
    const std::string_view bytes(path.constData(), static_cast<std::size_t>(path.size()));
    qsizetype nValidFrom = 0;
    qsizetype i = 0;
    while (i < path.size())
    {
        unsigned nCodePoint = 0;
        const std::size_t nLength =
            tavrel::words::DecodeUtf8(bytes, static_cast<std::size_t>(i), nCodePoint);
        if (nLength > 0)
        {
            i += static_cast<qsizetype>(nLength);
            continue;
        }
        // The valid run before the bad byte goes out first, which keeps text and bytes in order;
        // byte 0xFF then becomes U+DCFF.
        strPath += QString::fromUtf8(path.constData() + nValidFrom, i - nValidFrom);
        strPath += QChar(char16_t(kEscapeBase + pBytes[i]));
        // Only one byte is passed over, so a valid sequence starting right behind it is still
        // found.
        ++i;
        nValidFrom = i;
    }
    strPath += QString::fromUtf8(path.constData() + nValidFrom, path.size() - nValidFrom);
    return strPath;
}

QByteArray PathToLocal(const QString& strPath)
{
    QByteArray path;
    path.reserve(strPath.size());
    qsizetype nTextFrom = 0;
    for (qsizetype i = 0; i < strPath.size(); ++i)
    {
        if (!IsEscapedByte(strPath, i))
            continue;
        path += QStringView(strPath).mid(nTextFrom, i - nTextFrom).toUtf8();
        // The reverse of the addition in PathFromLocal: U+DCE9 gives byte 0xE9 again.
        path += char(strPath.at(i).unicode() - kEscapeBase);
        nTextFrom = i + 1;
    }
    path += QStringView(strPath).mid(nTextFrom).toUtf8();
    return path;
}

QString ShownPath(const QString& strPath)
{
    QString strShown = strPath;
    for (qsizetype i = 0; i < strPath.size(); ++i)
    {
        if (IsEscapedByte(strPath, i))
            strShown[i] = kReplacement;
    }
    return strShown;
}

QString PathFromFileUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // Decoded by Qt, a byte that is not valid UTF-8 would be lost.
    const QString strHost = url.host();
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A URL with a host names a network path: host "srv" and path "/a/b" give "//srv/a/b".
    if (!strHost.isEmpty())
        return QStringLiteral("//") + strHost + PathFromLocal(path);
    return PathFromLocal(path);
}
