// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/local_path.h"

#include <QUrl>

namespace
{
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;
constexpr QChar kReplacement(0xFFFD);

// Length of the valid UTF-8 sequence that starts at pBytes[0], or 0 when none does.
int ValidSequenceLength(const unsigned char* pBytes, qsizetype nLeft)
{
    const unsigned char c = pBytes[0];
    int nLength = 0;
    unsigned char cMin = 0x80;
    unsigned char cMax = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
    {
        nLength = 2;
    }
    else if (c >= 0xE0 && c <= 0xEF)
    {
        nLength = 3;
        if (c == 0xE0)
            cMin = 0xA0; // no overlong forms
        if (c == 0xED)
            cMax = 0x9F; // no encoded surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        nLength = 4;
        if (c == 0xF0)
            cMin = 0x90;
        if (c == 0xF4)
            cMax = 0x8F; // nothing above U+10FFFF
    }
    else
    {
        return 0;
    }
    if (nLeft < nLength || pBytes[1] < cMin || pBytes[1] > cMax)
        return 0;
    for (int i = 2; i < nLength; ++i)
    {
        if (pBytes[i] < 0x80 || pBytes[i] > 0xBF)
            return 0;
    }
    return nLength;
}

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
    qsizetype nValidFrom = 0;
    qsizetype i = 0;
    while (i < path.size())
    {
        const int nLength = ValidSequenceLength(pBytes + i, path.size() - i);
        if (nLength > 0)
        {
            i += nLength;
            continue;
        }
        strPath += QString::fromUtf8(path.constData() + nValidFrom, i - nValidFrom);
        strPath += QChar(char16_t(kEscapeBase + pBytes[i]));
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
    if (!strHost.isEmpty())
        return QStringLiteral("//") + strHost + PathFromLocal(path);
    return PathFromLocal(path);
}
