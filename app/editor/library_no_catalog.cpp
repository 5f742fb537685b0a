// SPDX-License-Identifier: GPL-3.0-or-later
// A build without the catalog: the Library window says so.
#include "app/editor/library_source.h"

std::unique_ptr<LibrarySource> MakeCatalogSource(const QString&)
{
    return nullptr;
}
