// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/local_text.h"

#include <QCoreApplication>
#include <QString>

#include <vector>

// Translates message texts and fills their numbered places. A caller translates first and fills
// afterwards, so the translation may order the places as its language needs.
std::string LocalText(const char* pszContext, const char* pszSource)
{
    return QCoreApplication::translate(pszContext, pszSource).toLocal8Bit().toStdString();
}

std::string LocalArgs(const std::string& strText, std::initializer_list<std::string_view> args)
{
    const std::vector<std::string_view> values(args);
    std::string strResult;
    strResult.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        // '1' gives 0 and '9' gives 8; a '0' gives -1, as does a '%' that ends the text.
        const int nArg = i + 1 < strText.size() ? strText[i + 1] - '1' : -1;
        if (strText[i] == '%' && nArg >= 0 && nArg < 9 &&
            static_cast<std::size_t>(nArg) < values.size())
        {
            strResult.append(values[static_cast<std::size_t>(nArg)]);
            ++i;
            continue;
        }
        strResult.push_back(strText[i]);
    }
    return strResult;
}
