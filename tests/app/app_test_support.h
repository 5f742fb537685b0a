// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the editor's tests.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/editor/message_sink.h"

namespace tavrel::test
{

// Collects every message shown while it lives.
class MessageCapture
{
public:
    MessageCapture()
        : m_previous(
              SetMessageSink([this](const std::string& strText) { m_messages.push_back(strText); }))
    {
    }
    ~MessageCapture() { SetMessageSink(m_previous); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    std::vector<std::string> m_messages;
    MessageSink m_previous;
};

// Collects every note left while it lives.
class NoteCapture
{
public:
    NoteCapture()
        : m_previous(
              SetNoteSink([this](const std::string& strText) { m_notes.push_back(strText); }))
    {
    }
    ~NoteCapture() { SetNoteSink(m_previous); }
    NoteCapture(const NoteCapture&) = delete;
    NoteCapture& operator=(const NoteCapture&) = delete;

    const std::vector<std::string>& Notes() const { return m_notes; }

private:
    std::vector<std::string> m_notes;
    NoteSink m_previous;
};

// Answers every question asked while it lives with the answer at nAnswer, and keeps the
// questions.
class QuestionCapture
{
public:
    explicit QuestionCapture(int nAnswer)
        : m_previous(SetQuestionSink(
              [this, nAnswer](const std::string& strText, const std::vector<std::string>& answers) {
                  m_questions.push_back(strText);
                  m_answers = answers;
                  return nAnswer;
              }))
    {
    }
    ~QuestionCapture() { SetQuestionSink(m_previous); }
    QuestionCapture(const QuestionCapture&) = delete;
    QuestionCapture& operator=(const QuestionCapture&) = delete;

    const std::vector<std::string>& Questions() const { return m_questions; }
    // The answers offered with the last question.
    const std::vector<std::string>& Answers() const { return m_answers; }

private:
    std::vector<std::string> m_questions;
    std::vector<std::string> m_answers;
    QuestionSink m_previous;
};

// Makes every write at or beyond nBytes fail with EFBIG while it lives (SIGXFSZ ignored), so a
// write path can be made to fail part-way, also for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t nBytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old = {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// How many of this process's open file descriptors refer to the file at strPath.
inline int OpenHandlesOf(const std::string& strPath)
{
    std::error_code error;
    const auto target = std::filesystem::canonical(strPath, error);
    int nCount = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == target && !linkError)
            ++nCount;
    }
    return nCount;
}

inline ino_t InodeOf(const std::string& strPath)
{
    struct stat info = {};
    return stat(strPath.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Names of the entries of a folder, hidden ones included.
inline QStringList EntriesOf(const std::string& strFolder)
{
    return QDir(QString::fromStdString(strFolder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs action once on the next modal dialog of type T that becomes the active modal widget,
// from the event loop of its own modal run; a dialog the action leaves open is rejected. Gives
// up after a few seconds so that a missing dialog fails the test instead of hanging it. The
// returned timer can be deleted to cancel.
template <class T>
QPointer<QTimer> OnNextModal(std::function<void(T*)> action)
{
    auto* pTimer = new QTimer;
    pTimer->setInterval(5);
    auto nTries = std::make_shared<int>(0);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, nTries, action] {
        if (auto* pDialog = qobject_cast<T*>(QApplication::activeModalWidget()))
        {
            pTimer->stop();
            pTimer->deleteLater();
            QPointer<T> pStillOpen(pDialog);
            action(pDialog);
            // An action that failed part-way must not leave the test waiting on the dialog.
            if (T* pOpen = pStillOpen.data(); pOpen != nullptr && pOpen->isVisible())
                pOpen->reject();
            return;
        }
        if (++*nTries > 1000)
        {
            pTimer->stop();
            pTimer->deleteLater();
        }
    });
    pTimer->start();
    return pTimer;
}

} // namespace tavrel::test
