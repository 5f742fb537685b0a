// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/bank_watcher.h"

#include "app/editor/local_path.h"
#include "app/editor/tavrel_doc.h"

#include <QApplication>
#include <QFileInfo>

namespace
{
// Changes come in bursts (a copy written, then renamed into place): they are taken together.
constexpr int kSettleMs = 100;
// How often a look that waits for a modal dialog tries again.
constexpr int kModalRetryMs = 250;
} // namespace

BankWatcher::BankWatcher(CTavrelDoc* pDocument, QObject* pParent)
    : QObject(pParent), m_pDocument(pDocument)
{
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, &BankWatcher::Check);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
            [this] { m_delay.start(kSettleMs); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { m_delay.start(kSettleMs); });
    m_pDocument->AddView(this);
    Watch();
}

BankWatcher::~BankWatcher()
{
    m_pDocument->RemoveView(this);
}

void BankWatcher::OnUpdate(DocumentView*)
{
    Watch();
}

void BankWatcher::Watch()
{
    // A bank replaced by a rename is a new file: the watch of the old one is dropped and the
    // path watched afresh.
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    const std::string& strBank = m_pDocument->WatchedPath();
    if (strBank.empty())
        return;
    const QString strPath = PathFromLocal(QByteArray::fromStdString(strBank));
    m_watcher.addPath(QFileInfo(strPath).absolutePath());
    if (QFileInfo::exists(strPath))
        m_watcher.addPath(strPath);
}

void BankWatcher::Check()
{
    if (QApplication::activeModalWidget() != nullptr || m_pDocument->IsEditing())
    {
        m_delay.start(kModalRetryMs);
        return;
    }
    const CTavrelDoc::DiskChange change = m_pDocument->FollowBankOnDisk();
    Watch();
    if (change == CTavrelDoc::DiskChange::kReread || change == CTavrelDoc::DiskChange::kRemoved)
    {
        m_pDocument->UpdateAllViews(this);
        emit bankChanged();
    }
}
