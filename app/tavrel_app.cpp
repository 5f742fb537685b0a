#include "app/tavrel_app.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include "app/main_frame.h"
#include "app/message_sink.h"
#include "app/tavrel_doc.h"

CTavrelApp::CTavrelApp() = default;

CTavrelApp::~CTavrelApp()
{
    SetMessageSink({});
}

int CTavrelApp::InitInstance(const QStringList& arguments)
{
    SetMessageSink([](const std::string& strText) {
        QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Tavrel"),
                             QString::fromLocal8Bit(strText.c_str()), QMessageBox::Ok);
    });
    m_pDocument = std::make_unique<CTavrelDoc>();
    m_pMainFrame = std::make_unique<CMainFrame>(m_pDocument.get());
    if (arguments.isEmpty())
        m_pDocument->NewDocument();
    else if (!m_pDocument->OpenDocumentFile(QFile::encodeName(arguments.constFirst()).constData()))
        return 0;
    m_pMainFrame->UpdateTitle();
    m_pMainFrame->show();
    return 1;
}

CTavrelDoc* CTavrelApp::GetDocument() const
{
    return m_pDocument.get();
}

CMainFrame* CTavrelApp::GetMainFrame() const
{
    return m_pMainFrame.get();
}
