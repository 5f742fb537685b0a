// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

// File paths as the system gives them: byte strings that need not be valid UTF-8. A path is
// carried through Qt's text types losslessly: valid UTF-8 is decoded as such, and every byte
// that is not part of a valid sequence becomes one unpaired surrogate, U+DC80 to U+DCFF, from
// which it is recovered. Shown to the user, such a byte is a replacement character.

// The path as text; PathToLocal gives the same bytes back.
QString PathFromLocal(const QByteArray& path);
// The bytes of a path made by PathFromLocal, or of any other text (encoded as UTF-8).
QByteArray PathToLocal(const QString& strPath);
// The path for display: each byte that is not valid UTF-8 shown as U+FFFD.
QString ShownPath(const QString& strPath);
// The path of a local file's URL, with the bytes its percent-encoding names; empty for a URL
// that is no local file.
QString PathFromFileUrl(const QUrl& url);
