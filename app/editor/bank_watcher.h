// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include "app/editor/document_base.h"

class CTavrelDoc;

// Makes the document follow what other programs do to its open bank: the bank's file (the disk
// image, for a bank inside one) and its
// folder are watched, and shortly after a change the document looks at the path again
// (CTavrelDoc::FollowBankOnDisk), so the names refresh, a replaced bank is opened anew and a
// removed one is reported. While a modal dialog runs (an edit holds the bank's record) the
// look waits until it has ended.
class BankWatcher : public QObject, public DocumentView
{
    Q_OBJECT

public:
    // pDocument is not owned and must outlive the watcher.
    explicit BankWatcher(CTavrelDoc* pDocument, QObject* pParent = nullptr);
    ~BankWatcher() override;

    // The document opened, renewed or saved: watch the bank it holds now.
    void OnUpdate(DocumentView* pSender) override;

    // Looks at the bank's path now, or later if a modal dialog is running.
    void Check();

signals:
    // The document's names or bank changed; the views have been told.
    void bankChanged();

private:
    void Watch();

    CTavrelDoc* m_pDocument;
    QFileSystemWatcher m_watcher;
    QTimer m_delay;
};
