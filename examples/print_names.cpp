// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the arrangement names of the banks named on the command line, one per line.

#include "model/arrangement_file.h"
#include "model/arrangement_record.h"
#include "model/korg_file_set.h"

#include <cstdio>
#include <memory>

// A bank that fails to open sets status 1 and the rest are still printed; without arguments
// nothing is printed and the status is 0.
int main(int argc, char** argv)
{
    int nStatus = 0;
    for (int a = 1; a < argc; ++a)
    {
        // Stays null when the file set cannot open the path, hence the null test below. Each bank
        // is freed before the next.
        std::unique_ptr<CArrangementFile> pBank;
        if (g_korgFileSet.Open(argv[a]))
            pBank.reset(g_korgFileSet.CreateArrangementFile());
        if (!pBank || !pBank->Open(argv[a]))
        {
            std::fprintf(stderr, "Unable to open Arrangment file %s\n", argv[a]);
            nStatus = 1;
            continue;
        }
        std::printf("%s:\n", argv[a]);
        for (int i = 0; i < pBank->GetCount(); ++i)
        {
            char szName[20] = {};
            // A record that fails to load or has no name is skipped, and the others keep their own
            // numbers.
            if (pBank->Load(i) && pBank->GetRecord()->GetName(szName))
                std::printf("%3d  %s\n", i, szName);
        }
    }
    return nStatus;
}
