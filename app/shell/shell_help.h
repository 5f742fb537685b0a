// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's help: a short HTML manual shipped beside the program (help/index.html in the
// build tree) or in its share folder (../share/tavrel/help/index.html once installed).

// The manual's path, or empty when it cannot be found.
QString HelpFilePath();

// Opens the manual, at strSection (an anchor of the page) when one is given, in the desktop's
// web browser. 1: handed to the browser. 0: there is no manual or no browser took it; the
// caller tells the user.
int OpenHelp(const QString& strSection = QString());
